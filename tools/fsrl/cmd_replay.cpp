// fsrl replay: a capture through the HAL, in capture time.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "cmd_common.h"
#include "fsrl/tool/log_counter.h"
#include "fsrl/tool/mcap_recording.h"
#include "fsrl/tool/replay.h"
#include "fsrl/tool/svg_plot.h"
#include "stop_signal.h"

namespace fsrl::cli {

int RunReplay(const ReplayRequest& request, tool::EventWriter* writer) {
    std::optional<tool::CanFrameMap> frames = LoadFrameMap(request.frame_map);
    if (!frames) {
        return kExitUsage;
    }
    // Outputs that cannot be written are refused before the work.
    if (!CheckWritable(request.plot_path, "the plot") ||
        !CheckWritable(request.summary_json, "the summary") ||
        !CheckWritable(request.mcap_path, "the MCAP recording")) {
        return kExitUsage;
    }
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
    log.SetClock([clock] { return clock->now_us(); });
    tool::EventRecorder recorder{writer, [clock] { return clock->now_us(); }};
    recorder.ListenTo(log);
    if (!request.plot_path.empty()) {
        recorder.KeepScan(request.scan_id ? std::optional<std::uint8_t>{static_cast<std::uint8_t>(
                                                *request.scan_id)}
                                          : std::nullopt);
    }
    // Creating the recording empties its file, which must not be the input.
    std::error_code ignored;
    if (!request.mcap_path.empty() && request.file != "-" &&
        std::filesystem::equivalent(request.file, request.mcap_path, ignored)) {
        std::cerr << "fsrl: --mcap names the input '" << request.file << "' itself\n";
        return kExitUsage;
    }
    tool::McapFile mcap{request.mcap_path, McapCompression(request.mcap_compression),
                        [clock] { return clock->now_us(); }};
    if (!mcap.Open(std::cerr)) {
        return kExitFailure;
    }
    const StopOnSignals stop_signals;
    tool::ReplayOptions options;
    options.stop = &StopOnSignals::flag();
    options.mcap = mcap.recorder();
    options.cycle = std::chrono::milliseconds{request.cycle_ms};
    options.alive_timeout = std::chrono::milliseconds{request.alive_timeout_ms};
    options.tail = std::chrono::milliseconds{request.tail_ms};
    options.realtime = request.realtime;
    options.skip_bad = request.skip_bad;
    options.progress = StderrIsTerminal();
    options.frames = std::move(*frames);
    tool::Summary summary;
    const tool::ReplayOutcome outcome =
        tool::Replay(*in, label, options, clock, recorder, summary, std::cerr);
    log.Flush();
    const bool recorded = mcap.Finish(std::cerr);
    if (outcome == tool::ReplayOutcome::kFailed) {
        return kExitFailure;
    }
    int code = ReportSummary(summary, request.summary_json) && recorded ? kExitOk : kExitFailure;
    if (writer != nullptr && !writer->ok()) {
        std::cerr << WriteFailure("the events", "-", writer->error()) << '\n';
        code = kExitFailure;
    }
    if (outcome == tool::ReplayOutcome::kReadError) {
        code = kExitFailure;
    }
    if (!request.plot_path.empty() && outcome != tool::ReplayOutcome::kInterrupted) {
        if (!recorder.kept()) {
            // The capture does not hold what was asked for.
            std::cerr << "fsrl: no scan"
                      << (request.scan_id ? " with id " + std::to_string(*request.scan_id) : "")
                      << " was published, nothing to plot\n";
            code = std::max(code, kExitUsage);
        } else if (!WriteTextFile(request.plot_path,
                                  tool::RenderSvg(recorder.kept()->detections,
                                                  recorder.kept()->t_us, PlotView(request)),
                                  "the plot")) {
            code = kExitFailure;
        }
    }
    if (outcome == tool::ReplayOutcome::kInterrupted) {
        return ExitStopped(StopOnSignals::signal_number());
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
    command
        ->add_option("FILE", request->file,
                     "Capture, candump log or MCAP recording ('-' for standard input)")
        ->required();
    AddCycleOption(*command, request->cycle_ms,
                   "Capture time between two processing calls, in milliseconds");
    command->add_flag("--realtime", request->realtime,
                      "Pace the replay by the wall clock instead of running as fast as it can");
    command->add_flag("--skip-bad", request->skip_bad,
                      "Report each malformed line and go on instead of stopping there");
    AddWholeNumberOption(*command, "--tail-ms", request->tail_ms, 0, 3600000,
                         "Capture time to go on processing after the last publication");
    AddAliveTimeoutOption(*command, request->alive_timeout_ms);
    command->add_option("--plot", request->plot_path,
                        "Also draw the last published scan as SVG into this file");
    AddWholeNumberOption(*command, "--scan-id", request->scan_id, 0, 255,
                         "With --plot: the scan id to draw")
        ->needs("--plot");
    AddPlotViewOptions(*command, *request, "--plot");
    AddMcapOptions(*command, request->mcap_path, request->mcap_compression);
    AddFrameMapOption(*command, request->frame_map);
    AddOutputOptions(*command, *output);
    command->footer(tool::TableLegend());
    commands.emplace_back(command, [request, output] {
        request->log_level = output->log_level;
        request->summary_json = output->summary_json;
        tool::EventWriter writer{std::cout, ResolveFormat(output->format)};
        return RunReplay(*request, &writer);
    });
}

}  // namespace fsrl::cli
