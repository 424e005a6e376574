// Options and reports shared by the subcommands.
#include "cmd_common.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>

#include "fsrl/tool/log_counter.h"

namespace fsrl::cli {

void AddLogLevelOption(CLI::App& command, std::string& level) {
    command
        .add_option("--log-level", level,
                    "Most verbose HAL and platform log lines printed to stderr")
        ->check(CLI::IsMember({"off", "error", "warn", "info", "debug"}))
        ->capture_default_str();
}

void AddOutputOptions(CLI::App& command, OutputOptions& options) {
    command
        .add_option("--format", options.format,
                    "Event output on stdout: table, or jsonl (one JSON object per line); "
                    "default: table on a terminal, jsonl otherwise")
        ->check(CLI::IsMember({"table", "jsonl"}));
    AddLogLevelOption(command, options.log_level);
    command.add_option("--summary-json", options.summary_json,
                       "Also write the summary as JSON to this file");
}

void AddFaultOptions(CLI::App& command, tool::FaultOptions& faults) {
    const char* group = "Faults of the simulated radar";
    command
        .add_option("--corrupt-rate", faults.corrupt_rate,
                    "Probability that a group's publication has a flipped bit")
        ->check(Rate())
        ->group(group);
    command
        .add_option("--drop-rate", faults.drop_rate,
                    "Probability that a group's publication is lost")
        ->check(Rate())
        ->group(group);
    const auto scans = CLI::Range(std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
    command
        .add_option("--counter-jump", faults.counter_jump_scan,
                    "Scan at which every group's E2E counter jumps out of sequence")
        ->check(NotNegative())
        ->check(scans)
        ->group(group);
    command
        .add_option("--silence-from", faults.silence_from,
                    "Scan from which on the radar sends nothing")
        ->check(NotNegative())
        ->check(scans)
        ->group(group);
    command
        .add_option("--silence-scans", faults.silence_scans,
                    "How many scans the silence lasts (default: to the end)")
        ->check(NotNegative())
        ->check(scans)
        ->needs("--silence-from")
        ->group(group);
}

void AddCycleOption(CLI::App& command, std::int64_t& cycle_ms, const char* what) {
    command.add_option("--cycle-ms", cycle_ms, what)
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{60000}))
        ->capture_default_str();
}

CLI::Validator NotNegative() {
    return CLI::Validator{[](std::string& input) {
                              // strtoull skips leading white space before the sign, and so does
                              // this.
                              const std::size_t first = input.find_first_not_of(" \t\n\v\f\r");
                              if (first != std::string::npos && input[first] == '-') {
                                  return "Value " + input +
                                         " is negative: expected an unsigned whole number";
                              }
                              return std::string{};
                          },
                          std::string{}};
}

CLI::Validator Rate() {
    const CLI::Range range{0.0, 1.0};
    return CLI::Validator{[range](std::string& input) {
                              if (std::isnan(std::strtod(input.c_str(), nullptr))) {
                                  return "Value " + input + " is not a number: expected 0 to 1";
                              }
                              return range(input);
                          },
                          range.get_description()};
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

bool ReportSummary(const tool::Summary& summary, const std::string& json_path) {
    std::cerr << tool::SummaryText(summary) << std::flush;
    if (json_path.empty()) {
        return true;
    }
    std::ofstream out{json_path};
    out << tool::SummaryJson(summary).dump(2) << '\n';
    out.close();
    if (!out) {
        std::cerr << "fsrl: cannot write the summary to '" << json_path << "'\n";
        return false;
    }
    return true;
}

}  // namespace fsrl::cli
