// Options and reports shared by the subcommands.
#include "cmd_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "fsrl/tool/log_counter.h"
#include "fsrl/tool/mcap_recording.h"

namespace fsrl::cli {

namespace {

// The shortest text that reads back as `value`.
std::string Number(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string{text.data(), end};
}

// The first of an option's names ("--out" of "--out,-o").
std::string ShownName(const std::string& names) {
    return names.substr(0U, names.find(','));
}

template <typename Number>
std::optional<Number> ParseDecimal(std::string_view text, Number min, Number max) {
    Number value{};
    const char* const end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != end || value < min ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

// A whole-number option of `Target` (a number or an optional one), read as
// `Parsed` (std::int64_t or std::uint64_t) from `min` to `max`.
template <typename Parsed, typename Target, typename Bound>
CLI::Option* AddWholeNumber(CLI::App& command, const std::string& name, Target& value, Bound min,
                            Bound max, const std::string& help) {
    const std::string needs = WholeNumberNeeds(
        std::to_string(min), max == std::numeric_limits<Bound>::max() ? "" : std::to_string(max));
    const std::string shown = ShownName(name);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&value, min, max, needs, shown](const std::string& text) {
            const auto parsed =
                ParseWholeNumber(text, static_cast<Parsed>(min), static_cast<Parsed>(max));
            if (!parsed) {
                throw CLI::ValidationError{shown + " needs " + needs + ", got '" + text + "'"};
            }
            value = static_cast<Bound>(*parsed);
        },
        help);
    option->type_name("N");
    return option;
}

}  // namespace

std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max) {
    return ParseDecimal(text, min, max);
}

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text, std::uint64_t min,
                                              std::uint64_t max) {
    return ParseDecimal(text, min, max);
}

std::string WholeNumberNeeds(const std::string& min, const std::string& max) {
    return max.empty() ? "a whole number of at least " + min
                       : "a whole number from " + min + " to " + max;
}

CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, std::uint64_t& value,
                                  std::uint64_t min, std::uint64_t max, const std::string& help) {
    return AddWholeNumber<std::uint64_t>(command, name, value, min, max, help)
        ->default_str(std::to_string(value));
}

CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, std::int64_t& value,
                                  std::int64_t min, std::int64_t max, const std::string& help) {
    return AddWholeNumber<std::int64_t>(command, name, value, min, max, help)
        ->default_str(std::to_string(value));
}

CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name,
                                  std::optional<int>& value, int min, int max,
                                  const std::string& help) {
    return AddWholeNumber<std::int64_t>(command, name, value, min, max, help);
}

CLI::Option* AddRateOption(CLI::App& command, const std::string& name, double& value,
                           const std::string& help) {
    const std::string shown = ShownName(name);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&value, shown](const std::string& text) {
            double rate = 0.0;
            const char* const end = text.data() + text.size();
            const auto parsed = std::from_chars(text.data(), end, rate);
            // NaN fails every comparison, so the range is written to refuse it.
            if (parsed.ec != std::errc{} || parsed.ptr != end || !(rate >= 0.0 && rate <= 1.0)) {
                throw CLI::ValidationError{shown + " needs a probability from 0 to 1, got '" +
                                           text + "'"};
            }
            value = rate;
        },
        help);
    option->type_name("P")->default_str(Number(value));
    return option;
}

CLI::Option* AddChoiceOption(CLI::App& command, const std::string& name, std::string& value,
                             std::vector<std::string> choices, const std::string& help) {
    std::string listed;
    for (std::size_t i = 0U; i < choices.size(); ++i) {
        listed += i == 0U ? "" : (i + 1U == choices.size() ? " or " : ", ");
        listed += choices[i];
    }
    const std::string shown = ShownName(name);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [&value, choices, listed, shown](const std::string& text) {
            if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
                throw CLI::ValidationError{shown + " needs " + listed + ", got '" + text + "'"};
            }
            value = text;
        },
        help);
    option->type_name("{" + CLI::detail::join(choices, ",") + "}");
    if (!value.empty()) {
        option->default_str(value);
    }
    return option;
}

void AddLogLevelOption(CLI::App& command, std::string& level) {
    AddChoiceOption(command, "--log-level", level, {"off", "error", "warn", "info", "debug"},
                    "Most verbose HAL and platform log lines printed to stderr");
}

void AddOutputOptions(CLI::App& command, OutputOptions& options) {
    AddChoiceOption(command, "--format", options.format, {"table", "jsonl"},
                    "Event output on stdout: table, or jsonl (one JSON object per line); "
                    "default: table on a terminal, jsonl otherwise");
    AddLogLevelOption(command, options.log_level);
    command.add_option("--summary-json", options.summary_json,
                       "Also write the summary as JSON to this file");
}

void AddFaultOptions(CLI::App& command, radar_sim::FaultOptions& faults) {
    const char* group = "Faults of the simulated radar";
    constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
    AddRateOption(command, "--corrupt-rate", faults.corrupt_rate,
                  "Probability that a group's publication has a flipped bit")
        ->group(group);
    AddRateOption(command, "--drop-rate", faults.drop_rate,
                  "Probability that a group's publication is lost")
        ->group(group);
    // These have no value until given.
    AddWholeNumber<std::uint64_t>(command, "--counter-jump", faults.counter_jump_scan,
                                  std::uint64_t{0}, kAny,
                                  "Scan at which every group's E2E counter jumps out of sequence")
        ->group(group);
    AddWholeNumber<std::uint64_t>(command, "--silence-from", faults.silence_from, std::uint64_t{0},
                                  kAny, "Scan from which on the radar sends nothing")
        ->group(group);
    AddWholeNumber<std::uint64_t>(command, "--silence-scans", faults.silence_scans,
                                  std::uint64_t{0}, kAny,
                                  "How many scans the silence lasts (default: to the end)")
        ->needs("--silence-from")
        ->group(group);
}

void AddCycleOption(CLI::App& command, std::int64_t& cycle_ms, const char* what) {
    AddWholeNumberOption(command, "--cycle-ms", cycle_ms, 1, 60000, what);
}

void AddAliveTimeoutOption(CLI::App& command, std::int64_t& alive_timeout_ms) {
    AddWholeNumberOption(command, "--alive-timeout-ms", alive_timeout_ms, 1, 3600000,
                         "Silence of the radar after which the host's device supervisor reports "
                         "it lost, in milliseconds (the HAL asks it once a second)");
}

void AddMcapOptions(CLI::App& command, std::string& path, std::string& compression) {
    command.add_option("--mcap", path,
                       "Also record the session into this MCAP file (for Foxglove): point cloud, "
                       "mounting transform, status, E2E verdicts, communication loss and the "
                       "publications, which fsrl replay reads back");
    command.add_option("--mcap-compression", compression, "Compression of the MCAP file's chunks")
        ->check(CLI::IsMember({"zstd", "none"}))
        ->needs("--mcap")
        ->capture_default_str();
}

tool::McapCompression McapCompression(const std::string& compression) {
    return tool::ParseMcapCompression(compression).value_or(tool::McapCompression::kZstd);
}

tool::OutputFormat ResolveFormat(const std::string& format) {
    if (format.empty()) {
        return ::isatty(STDOUT_FILENO) != 0 ? tool::OutputFormat::kTable
                                            : tool::OutputFormat::kJsonLines;
    }
    return format == "table" ? tool::OutputFormat::kTable : tool::OutputFormat::kJsonLines;
}

orx::log::LoggingLevel LogLevel(const std::string& level) {
    return tool::ParseLogLevel(level).value_or(orx::log::LoggingLevel::kInfo);
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

std::string WriteFailure(const std::string& what, const std::string& path, int error) {
    return "fsrl: cannot write " + what + " to " +
           (path == "-" ? std::string{"standard output"} : "'" + path + "'") + ": " +
           std::strerror(error);
}

namespace {

// The errno that a write of `path` would fail with at once, or 0.
int WriteError(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return EISDIR;
        }
        return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0U ? "/" : path.substr(0U, slash));
    if (::stat(folder.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

bool CheckWritable(const std::string& path, const std::string& what) {
    if (path.empty() || path == "-") {
        return true;
    }
    const int error = WriteError(path);
    if (error != 0) {
        std::cerr << WriteFailure(what, path, error) << '\n';
        return false;
    }
    return true;
}

int LastWriteError() noexcept {
    return errno != 0 ? errno : EIO;
}

bool WriteStdout(std::string_view text, const std::string& what) {
    errno = 0;
    std::cout << text;
    std::cout.flush();
    if (std::cout) {
        return true;
    }
    // The failed write(2) under the stream left its errno.
    std::cerr << WriteFailure(what, "-", LastWriteError()) << '\n';
    return false;
}

bool WriteTextFile(const std::string& path, std::string_view text, const std::string& what) {
    if (path == "-") {
        return WriteStdout(text, what);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : 0;
    while (error == 0 && !text.empty()) {
        const ::ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (fd >= 0 && ::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        std::cerr << WriteFailure(what, path, error) << '\n';
        return false;
    }
    return true;
}

bool ReportSummary(const tool::Summary& summary, const std::string& json_path) {
    std::cerr << tool::SummaryText(summary) << std::flush;
    return json_path.empty() ||
           WriteTextFile(json_path, tool::SummaryJson(summary).dump(2) + "\n", "the summary");
}

}  // namespace fsrl::cli
