// fsrl decode: every publication of a capture or candump log, checked and
// decoded as the HAL would, one line per group.
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <memory>

#include "cmd_common.h"
#include "cmd_recording.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/group_decoder.h"

namespace fsrl::cli {
namespace {

struct DecodeArgs {
    std::string file{"-"};
    std::string format;  // "text", "jsonl", or empty: text on a terminal
    std::string frame_map;
    bool skip_bad{false};
};

std::string DecodeSummary(std::uint64_t decoded,
                          const std::map<std::string, std::uint64_t>& rejected,
                          std::uint64_t bad_lines,
                          const std::optional<tool::CanLogCounts>& can_log) {
    std::string text = "decode: " + std::to_string(decoded) + " publications decoded, rejections:";
    if (rejected.empty()) {
        text += " none";
    }
    bool first = true;
    for (const auto& [status, count] : rejected) {
        text += (first ? " " : ", ") + status + " " + std::to_string(count);
        first = false;
    }
    text += "; " + std::to_string(bad_lines) + " malformed lines\n";
    if (can_log) {
        text += "decode: CAN log: " + tool::CanLogText(*can_log) + "\n";
    }
    return text;
}

int Decode(const DecodeArgs& args) {
    const std::optional<tool::CanFrameMap> frames = LoadFrameMap(args.frame_map);
    if (!frames) {
        return kExitUsage;
    }
    InputFile input;
    if (!OpenInput(args.file, input)) {
        return kExitUsage;
    }
    const bool jsonl =
        args.format == "jsonl" || (args.format.empty() && ::isatty(STDOUT_FILENO) == 0);
    // A pipe (a live candump) gets every line as soon as its frame is read.
    const bool flush_each = !input.regular;
    const std::unique_ptr<tool::PublicationSource> source =
        tool::OpenPublications(*input.stream, *frames);
    tool::GroupDecoder decoder;
    std::uint64_t decoded = 0U;
    int write_error = 0;
    ReadCounts read;
    // Counted by code; the summary lists them by name.
    std::map<orx::afw::core::SignalPropertyStatusCode, std::uint64_t> rejected_by_code;
    std::string line;
    const ReadEnd end = ReadPublications(
        *source, input.label, args.skip_bad, read, [&](const tool::CaptureRecord& record) {
            const tool::DecodedGroup& group = decoder.Decode(
                record.t_us, record.group, record.payload.data(), record.payload.size());
            ++decoded;
            if (group.verdict.first != orx::afw::core::ErrorCode::kSuccess) {
                ++rejected_by_code[group.verdict.second];
            }
            line.clear();
            if (jsonl) {
                tool::AppendDecodedJson(line, group);
                line += '\n';
            } else {
                tool::AppendDecodedText(line, group);
            }
            errno = 0;
            std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
            if (flush_each) {
                std::cout.flush();
            }
            // The failed write(2) under the stream left its errno.
            write_error = std::cout ? 0 : LastWriteError();
            return write_error == 0;
        });
    if (write_error == 0) {
        errno = 0;
        std::cout.flush();
        write_error = std::cout ? 0 : LastWriteError();
    }
    std::map<std::string, std::uint64_t> rejected;
    for (const auto& [code, count] : rejected_by_code) {
        rejected[std::string{orx::afw::core::ToString(code)}] += count;
    }
    std::cerr << DecodeSummary(decoded, rejected, read.bad_lines, source->can_log());
    if (write_error != 0) {
        std::cerr << WriteFailure("the decoded groups", "-", write_error) << '\n';
        return kExitFailure;
    }
    return ExitCode(end);
}

}  // namespace

void AddDecodeCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<DecodeArgs>();
    CLI::App* command = app.add_subcommand(
        "decode",
        "Check and decode every publication of a capture or candump log as the HAL would: one "
        "line per group with time, E2E verdict and every signal's value");
    command
        ->add_option("FILE", args->file,
                     "Capture, candump log or MCAP recording ('-' or none: standard input, e.g. "
                     "candump -L can0 | fsrl decode)")
        ->capture_default_str();
    AddChoiceOption(*command, "--format", args->format, {"text", "jsonl"},
                    "Output: text, or jsonl (one JSON object per line); default: text on a "
                    "terminal, jsonl otherwise");
    AddSkipBadOption(*command, args->skip_bad);
    AddFrameMapOption(*command, args->frame_map);
    commands.emplace_back(command, [args] { return Decode(*args); });
}

}  // namespace fsrl::cli
