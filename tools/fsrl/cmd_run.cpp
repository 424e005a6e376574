// fsrl run: the live demo, a simulated radar and the HAL side by side.
#include <atomic>
#include <csignal>
#include <iostream>
#include <limits>
#include <memory>

#include "cmd_common.h"
#include "fsrl/tool/live_run.h"
#include "fsrl/tool/log_counter.h"

namespace fsrl::cli {
namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}

struct RunArgs {
    tool::RunOptions options;
    std::int64_t cycle_ms{10};
    OutputOptions output;
};

int Run(const RunArgs& args) {
    tool::LogCounter log{std::cerr, LogLevel(args.output.log_level)};
    tool::EventWriter writer{std::cout, ResolveFormat(args.output.format)};
    tool::RunOptions options = args.options;
    options.cycle = std::chrono::milliseconds{args.cycle_ms};
    g_stop.store(false);
    const auto previous_int = std::signal(SIGINT, OnStopSignal);
    const auto previous_term = std::signal(SIGTERM, OnStopSignal);
    tool::Summary summary;
    const bool ran = tool::RunLive(options, writer, summary, std::cerr, g_stop);
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    summary.e2e_rejections = log.e2e_rejections();
    if (g_stop.load()) {
        std::cerr << "fsrl: stopped\n";
    }
    const bool reported = ReportSummary(summary, args.output.summary_json);
    if (!writer.ok()) {
        std::cerr << "fsrl: writing the events to standard output failed\n";
    }
    return ran && reported && writer.ok() ? kExitOk : kExitFailure;
}

}  // namespace

void AddRunCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* command = app.add_subcommand(
        "run",
        "Live demo: a simulated radar publishes all 52 groups every 50 ms while the HAL "
        "processes them; prints every published scan and status, then a summary");
    command->add_option("--seed", args->options.seed, "Seed of the simulated scene")
        ->check(NotNegative())
        ->capture_default_str();
    command
        ->add_option("--scans", args->options.scans,
                     "Scans the radar sends before the run ends (Ctrl-C ends it sooner)")
        ->check(NotNegative())
        ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
        ->capture_default_str();
    AddCycleOption(*command, args->cycle_ms, "Time between two processing calls, in milliseconds");
    AddOutputOptions(*command, args->output);
    AddFaultOptions(*command, args->options.faults);
    commands.emplace_back(command, [args] { return Run(*args); });
}

}  // namespace fsrl::cli
