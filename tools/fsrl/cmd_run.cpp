// fsrl run: the live demo, a simulated radar and the HAL side by side.
#include <iostream>
#include <limits>
#include <memory>

#include "cmd_common.h"
#include "fsrl/tool/live_run.h"
#include "fsrl/tool/log_counter.h"
#include "fsrl/tool/mcap_recording.h"
#include "stop_signal.h"

namespace fsrl::cli {
namespace {

struct RunArgs {
    tool::RunOptions options;
    std::int64_t cycle_ms{10};
    std::int64_t alive_timeout_ms{device_activator::supervisor::kDefaultAliveTimeout.count()};
    OutputOptions output;
    std::string mcap_path;
    std::string mcap_compression{"zstd"};
};

int Run(const RunArgs& args) {
    if (!CheckWritable(args.output.summary_json, "the summary") ||
        !CheckWritable(args.mcap_path, "the MCAP recording")) {
        return kExitUsage;
    }
    tool::LogCounter log{std::cerr, LogLevel(args.output.log_level)};
    tool::EventWriter writer{std::cout, ResolveFormat(args.output.format)};
    tool::RunOptions options = args.options;
    options.cycle = std::chrono::milliseconds{args.cycle_ms};
    options.alive_timeout = std::chrono::milliseconds{args.alive_timeout_ms};
    // The run sets the recording's clock when it starts.
    tool::McapFile mcap{args.mcap_path, McapCompression(args.mcap_compression),
                        [] { return std::int64_t{0}; }};
    if (!mcap.Open(std::cerr)) {
        return kExitFailure;
    }
    options.mcap = mcap.recorder();
    options.log = &log;
    tool::Summary summary;
    bool ran = false;
    {
        const StopOnSignals stop_signals;
        ran = tool::RunLive(options, writer, summary, std::cerr, StopOnSignals::flag());
    }
    log.Flush();
    const bool recorded = mcap.Finish(std::cerr);
    // Ctrl-C is the way to end a run early: it ends as a whole, exit code 0.
    summary.interrupted = StopOnSignals::flag().load();
    if (summary.interrupted) {
        std::cerr << "fsrl: stopped\n";
    }
    const bool reported = ReportSummary(summary, args.output.summary_json);
    if (!writer.ok()) {
        std::cerr << WriteFailure("the events", "-", writer.error()) << '\n';
    }
    return ran && reported && recorded && writer.ok() ? kExitOk : kExitFailure;
}

}  // namespace

void AddRunCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* command = app.add_subcommand(
        "run",
        "Live demo: a simulated radar publishes all 52 groups every 50 ms while the HAL "
        "processes them; prints every published scan and status, then a summary");
    constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
    AddWholeNumberOption(*command, "--seed", args->options.seed, 0U, kAny,
                         "Seed of the simulated scene");
    AddWholeNumberOption(*command, "--scans", args->options.scans, 1U, kAny,
                         "Scans the radar sends before the run ends (Ctrl-C ends it sooner)");
    AddCycleOption(*command, args->cycle_ms, "Time between two processing calls, in milliseconds");
    AddAliveTimeoutOption(*command, args->alive_timeout_ms);
    AddMcapOptions(*command, args->mcap_path, args->mcap_compression);
    AddOutputOptions(*command, args->output);
    command->footer(tool::TableLegend());
    AddFaultOptions(*command, args->options.faults);
    commands.emplace_back(command, [args] { return Run(*args); });
}

}  // namespace fsrl::cli
