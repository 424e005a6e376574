// What the subcommands of fsrl share: exit codes, the output and fault
// options, and the end-of-session report.
#ifndef FSRL_CMD_COMMON_H
#define FSRL_CMD_COMMON_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device_activator/device_supervisor.h"
#include "frame_map_option.h"
#include "fsrl/radar_sim/fault_plan.h"
#include "fsrl/tool/event_output.h"
#include "fsrl/tool/mcap_writer.h"
#include "fsrl/tool/summary.h"
#include "fsrl/tool/svg_plot.h"
#include "orx/log/logging_level.h"

namespace fsrl::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // something failed while running
inline constexpr int kExitUsage = 2;    // bad usage or bad input
// A command that a stop signal ended early, its output incomplete: 128 plus
// the signal's number, as a shell reports a process ended by it.
[[nodiscard]] constexpr int ExitStopped(int signal_number) noexcept {
    return 128 + signal_number;
}

// A subcommand and what runs it once it was chosen.
using Commands = std::vector<std::pair<CLI::App*, std::function<int()>>>;

void AddRunCommand(CLI::App& app, Commands& commands);
void AddSimulateCommand(CLI::App& app, Commands& commands);
void AddReplayCommand(CLI::App& app, Commands& commands);
void AddPlotCommand(CLI::App& app, Commands& commands);
void AddDbCommand(CLI::App& app, Commands& commands);
void AddConvertCommand(CLI::App& app, Commands& commands);
void AddDecodeCommand(CLI::App& app, Commands& commands);

struct OutputOptions {
    std::string format;  // "table", "jsonl", or empty: table on a terminal
    std::string log_level{"info"};
    std::string summary_json;  // file for the summary as JSON; empty: none
};

// --log-level only, for commands that print no events.
void AddLogLevelOption(CLI::App& command, std::string& level);
// --format, --log-level and --summary-json.
void AddOutputOptions(CLI::App& command, OutputOptions& options);
// --corrupt-rate, --drop-rate, --counter-jump, --silence-from, --silence-scans.
void AddFaultOptions(CLI::App& command, radar_sim::FaultOptions& faults);
// --cycle-ms into `cycle_ms`.
void AddCycleOption(CLI::App& command, std::int64_t& cycle_ms, const char* what);
// --alive-timeout-ms into `alive_timeout_ms`: how long the radar may be silent
// before the host's device supervisor reports it lost.
void AddAliveTimeoutOption(CLI::App& command, std::int64_t& alive_timeout_ms);

// Options whose errors say, in words, what the option needs and what it got:
// "--scans needs a whole number of at least 1, got 'abc'". Whole numbers are
// decimal digits only, with a leading '-' where the range allows it; leading
// zeros change nothing ("010" is ten). `name` is the option's names as CLI11
// takes them ("--out,-o"); the first one is the one the messages show. The
// variable keeps its value unless the option is given; --help shows it as
// the default.
CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, std::uint64_t& value,
                                  std::uint64_t min, std::uint64_t max, const std::string& help);
CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t min, std::int64_t max, const std::string& help);
// No default: the variable stays empty unless the option is given.
CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name,
                                  std::optional<int>& value, int min, int max,
                                  const std::string& help);
// A probability from 0 to 1 (a decimal number; NaN and infinities refused).
CLI::Option* AddRateOption(CLI::App& command, const std::string& name, double& value,
                           const std::string& help);
// One of `choices`, spelled exactly.
CLI::Option* AddChoiceOption(CLI::App& command, const std::string& name, std::string& value,
                             std::vector<std::string> choices, const std::string& help);

// What the whole-number options accept, for tests and for commands that read
// numbers elsewhere: the value of `text`, or nullopt when it is not a decimal
// whole number from `min` to `max`. WholeNumberNeeds says what is accepted
// ("a whole number of at least 1", "a whole number from 0 to 255").
[[nodiscard]] std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min,
                                                           std::int64_t max);
[[nodiscard]] std::optional<std::uint64_t> ParseWholeNumber(std::string_view text,
                                                            std::uint64_t min, std::uint64_t max);
[[nodiscard]] std::string WholeNumberNeeds(const std::string& min, const std::string& max);

// Refuses, before any work, an output file that cannot be written: its
// folder is missing or not writable, or it is a folder itself. "-" (standard
// output) and an empty path (no file) always pass. False, with
// "fsrl: cannot write WHAT to 'PATH': REASON" on stderr, otherwise.
[[nodiscard]] bool CheckWritable(const std::string& path, const std::string& what);
// Writes `text` to `path` ("-": standard output), replacing the file. False,
// with the same message as CheckWritable, when it could not.
[[nodiscard]] bool WriteTextFile(const std::string& path, std::string_view text,
                                 const std::string& what);
// Writes `text` to standard output and flushes it; false, with "fsrl: cannot
// write WHAT to standard output: REASON", when that failed.
[[nodiscard]] bool WriteStdout(std::string_view text, const std::string& what);
// The error of a failed write: the errno that the failed write(2) under a
// stream left, or EIO when it left none.
[[nodiscard]] int LastWriteError() noexcept;
// The message of a failed write to `path` ("-": standard output), with
// strerror(`error`).
[[nodiscard]] std::string WriteFailure(const std::string& what, const std::string& path, int error);

// --mcap FILE and --mcap-compression zstd|none.
void AddMcapOptions(CLI::App& command, std::string& path, std::string& compression);
// The compression of a checked --mcap-compression value.
[[nodiscard]] tool::McapCompression McapCompression(const std::string& compression);

[[nodiscard]] tool::OutputFormat ResolveFormat(const std::string& format);
// The level of a checked --log-level value.
[[nodiscard]] orx::log::LoggingLevel LogLevel(const std::string& level);
[[nodiscard]] bool StderrIsTerminal();

// The summary to stderr, and as JSON to `json_path` unless it is empty.
// False, with a message naming the file and the reason, when it could not be
// written.
[[nodiscard]] bool ReportSummary(const tool::Summary& summary, const std::string& json_path);

// Replays `file` ("-" for standard input) into the HAL; events go to
// `writer` (may be null). With `plot_path`, the last published scan (with
// `scan_id`, if given) is drawn there as SVG ("-" for standard output).
struct ReplayRequest {
    std::string file;
    std::int64_t cycle_ms{10};
    std::int64_t alive_timeout_ms{device_activator::supervisor::kDefaultAliveTimeout.count()};
    std::int64_t tail_ms{0};
    bool realtime{false};
    bool skip_bad{false};
    std::string plot_path;
    std::optional<int> scan_id;
    std::optional<int> plot_range_m;  // empty: the plot's range follows the detections
    std::int64_t plot_fov_deg{static_cast<std::int64_t>(tool::kDefaultFieldOfViewDegrees)};
    std::string log_level{"info"};
    std::string summary_json;
    std::string mcap_path;  // with a path, also record the replay there as MCAP
    std::string mcap_compression{"zstd"};
    std::string frame_map;  // for a candump log: the groups' identifiers; empty: the default
};
[[nodiscard]] int RunReplay(const ReplayRequest& request, tool::EventWriter* writer);
// The plot's --range and --fov; with `plot_option`, each needs that option.
void AddPlotViewOptions(CLI::App& command, ReplayRequest& request, const char* plot_option);
// The view the options of `request` ask for.
[[nodiscard]] tool::PlotOptions PlotView(const ReplayRequest& request);

}  // namespace fsrl::cli

#endif  // FSRL_CMD_COMMON_H
