// fsrl: simulate the radar, record and replay captures through the HAL,
// show the scans and the signal database.
//
// Exit codes: 0 success, 1 a failure while running, 2 bad usage or input.
#include <exception>
#include <iostream>

#include "cmd_common.h"

int main(int argc, char** argv) {
    using namespace fsrl::cli;
    CLI::App app{
        "fsrl: the front side radar (left) HAL's tools: a live demo, simulated captures, "
        "replays through the HAL, plots and the signal database",
        "fsrl"};
    app.require_subcommand(1);
    Commands commands;
    AddRunCommand(app, commands);
    AddSimulateCommand(app, commands);
    AddReplayCommand(app, commands);
    AddPlotCommand(app, commands);
    AddDbCommand(app, commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    try {
        for (const auto& [command, run] : commands) {
            if (command->parsed()) {
                return run();
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "fsrl: " << e.what() << '\n';
        return kExitFailure;
    }
    return kExitUsage;
}
