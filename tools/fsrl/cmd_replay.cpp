// fsrl replay: a capture through the HAL, in capture time.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cmd_common.h"
#include "fsrl/tool/log_counter.h"
#include "fsrl/tool/replay.h"
#include "fsrl/tool/svg_plot.h"

namespace fsrl::cli {
namespace {

// Writes `text` to `path`, "-" being standard output.
bool WriteText(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text << std::flush;
        return static_cast<bool>(std::cout);
    }
    std::ofstream out{path, std::ios::binary};
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int RunReplay(const ReplayRequest& request, tool::EventWriter* writer) {
    std::ifstream file;
    std::istream* in = &std::cin;
    std::string label = "<stdin>";
    if (request.file != "-") {
        // Opening a directory succeeds; only its reading fails.
        std::error_code ignored;
        if (std::filesystem::is_directory(request.file, ignored)) {
            std::cerr << "fsrl: cannot read '" << request.file << "': " << std::strerror(EISDIR)
                      << '\n';
            return kExitUsage;
        }
        file.open(request.file, std::ios::binary);
        if (!file) {
            std::cerr << "fsrl: cannot open '" << request.file << "': " << std::strerror(errno)
                      << '\n';
            return kExitUsage;
        }
        in = &file;
        label = request.file;
    }

    tool::LogCounter log{std::cerr, LogLevel(request.log_level)};
    auto clock = std::make_shared<tool::CaptureClock>();
    tool::EventRecorder recorder{writer, [clock] { return clock->now_us(); }};
    if (!request.plot_path.empty()) {
        recorder.KeepScan(request.scan_id ? std::optional<std::uint8_t>{static_cast<std::uint8_t>(
                                                *request.scan_id)}
                                          : std::nullopt);
    }
    tool::ReplayOptions options;
    options.cycle = std::chrono::milliseconds{request.cycle_ms};
    options.tail = std::chrono::milliseconds{request.tail_ms};
    options.realtime = request.realtime;
    options.skip_bad = request.skip_bad;
    options.progress = StderrIsTerminal();
    tool::Summary summary;
    const tool::ReplayOutcome outcome =
        tool::Replay(*in, label, options, clock, recorder, summary, std::cerr);
    summary.e2e_rejections = log.e2e_rejections();
    if (outcome == tool::ReplayOutcome::kFailed) {
        return kExitFailure;
    }
    int code = ReportSummary(summary, request.summary_json) ? kExitOk : kExitFailure;
    if (writer != nullptr && !writer->ok()) {
        std::cerr << "fsrl: writing the events to standard output failed\n";
        code = kExitFailure;
    }
    if (outcome == tool::ReplayOutcome::kReadError) {
        code = kExitFailure;
    }
    if (!request.plot_path.empty()) {
        if (!recorder.kept()) {
            std::cerr << "fsrl: no scan"
                      << (request.scan_id ? " with id " + std::to_string(*request.scan_id) : "")
                      << " was published, nothing to plot\n";
            code = kExitFailure;
        } else if (!WriteText(request.plot_path, tool::RenderSvg(recorder.kept()->detections,
                                                                 recorder.kept()->t_us))) {
            std::cerr << "fsrl: cannot write the plot to '" << request.plot_path << "'\n";
            code = kExitFailure;
        }
    }
    return outcome == tool::ReplayOutcome::kBadCapture ? kExitUsage : code;
}

void AddReplayCommand(CLI::App& app, Commands& commands) {
    auto request = std::make_shared<ReplayRequest>();
    auto output = std::make_shared<OutputOptions>();
    CLI::App* command = app.add_subcommand(
        "replay",
        "Feed a capture through the host signal layer into the HAL, in capture time, and print "
        "every published scan and status");
    command->add_option("FILE", request->file, "Capture file ('-' for standard input)")->required();
    AddCycleOption(*command, request->cycle_ms,
                   "Capture time between two processing calls, in milliseconds");
    command->add_flag("--realtime", request->realtime,
                      "Pace the replay by the wall clock instead of running as fast as it can");
    command->add_flag("--skip-bad", request->skip_bad,
                      "Report each malformed line and go on instead of stopping there");
    command
        ->add_option("--tail-ms", request->tail_ms,
                     "Capture time to go on processing after the last publication")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{3600000}))
        ->capture_default_str();
    command->add_option("--plot", request->plot_path,
                        "Also draw the last published scan as SVG into this file");
    command->add_option("--scan-id", request->scan_id, "With --plot: the scan id to draw")
        ->check(CLI::Range(0, 255))
        ->needs("--plot");
    AddOutputOptions(*command, *output);
    commands.emplace_back(command, [request, output] {
        request->log_level = output->log_level;
        request->summary_json = output->summary_json;
        tool::EventWriter writer{std::cout, ResolveFormat(output->format)};
        return RunReplay(*request, &writer);
    });
}

}  // namespace fsrl::cli
