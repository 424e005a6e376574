// fsrl db: the signal database as a table or as JSON.
#include <iostream>
#include <memory>

#include "cmd_common.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/db_listing.h"

namespace fsrl::cli {
namespace {

struct DbArgs {
    bool json{false};
    std::string group;
};

int Db(const DbArgs& args) {
    std::optional<std::size_t> group;
    if (!args.group.empty()) {
        group = radar_sim::FindGroup(args.group);
        if (!group) {
            std::cerr << "fsrl: unknown group '" << args.group << "' (see fsrl db)\n";
            return kExitUsage;
        }
    }
    if (args.json) {
        std::cout << tool::DatabaseJson(group).dump(2) << '\n';
    } else {
        std::cout << tool::DatabaseTable(group);
    }
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailure;
}

}  // namespace

void AddDbCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<DbArgs>();
    CLI::App* command = app.add_subcommand(
        "db",
        "Show the signal database: groups, Data IDs, signals with bits, scale, offset, limits");
    command->add_flag("--json", args->json, "JSON instead of a table");
    command->add_option("--group", args->group, "Only this group (e.g. RSDS4SigSts1)");
    commands.emplace_back(command, [args] { return Db(*args); });
}

}  // namespace fsrl::cli
