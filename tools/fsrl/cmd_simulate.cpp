// fsrl simulate: a capture of the simulated radar's publications.
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>

#include "cmd_common.h"
#include "fsrl/tool/simulation.h"

namespace fsrl::cli {
namespace {

struct SimulateArgs {
    tool::SimulateOptions options;
    std::string out;
};

int Simulate(const SimulateArgs& args) {
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (args.out != "-") {
        file.open(args.out, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "fsrl: cannot write '" << args.out << "'\n";
            return kExitFailure;
        }
        out = &file;
    }
    tool::SimulateCounts counts;
    const bool written = tool::Simulate(args.options, *out, counts);
    out->flush();
    if (file.is_open()) {
        file.close();
    }
    if (!written || (args.out != "-" && !file) || !*out) {
        std::cerr << "fsrl: writing the capture failed\n";
        return kExitFailure;
    }
    std::cerr << "simulate: " << args.options.scans << " scans, " << counts.publications
              << " publications (" << counts.dropped << " dropped, " << counts.corrupted
              << " corrupted, " << counts.silent_scans << " silent scans)"
              << (args.out == "-" ? std::string{} : " written to " + args.out) << '\n';
    return kExitOk;
}

}  // namespace

void AddSimulateCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<SimulateArgs>();
    CLI::App* command = app.add_subcommand(
        "simulate", "Write a capture of the simulated radar's publications, faults included");
    command->add_option("--scans", args->options.scans, "Scans to simulate (one every 50 ms)")
        ->check(NotNegative())
        ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
        ->capture_default_str();
    command->add_option("--out,-o", args->out, "Capture file to write ('-' for standard output)")
        ->required();
    command->add_option("--seed", args->options.seed, "Seed of the simulated scene")
        ->check(NotNegative())
        ->capture_default_str();
    AddFaultOptions(*command, args->options.faults);
    commands.emplace_back(command, [args] { return Simulate(*args); });
}

}  // namespace fsrl::cli
