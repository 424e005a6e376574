// fsrl db: the signal database as a table, as JSON or as a DBC file.
#include <iostream>
#include <memory>

#include "cmd_common.h"
#include "frame_map_option.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/db_listing.h"
#include "fsrl/tool/dbc_export.h"

namespace fsrl::cli {
namespace {

struct DbArgs {
    bool json{false};
    std::string group;
    bool dbc{false};
    std::string dbc_file;  // empty or "-": standard output
    std::string frame_map;
};

// The DBC file to `dbc_file` or standard output. A file that cannot be
// written (a missing or read-only folder) is refused before any work as bad
// usage, as every other output is; a write that fails after it fails the
// command.
int WriteDbc(const DbArgs& args) {
    if (!CheckWritable(args.dbc_file, "the DBC file")) {
        return kExitUsage;
    }
    const std::optional<tool::CanFrameMap> frames = LoadFrameMap(args.frame_map);
    if (!frames) {
        return kExitUsage;
    }
    const std::string path = args.dbc_file.empty() ? std::string{"-"} : args.dbc_file;
    return WriteTextFile(path, tool::DbcText(*frames), "the DBC file") ? kExitOk : kExitFailure;
}

int Db(const DbArgs& args) {
    if (args.dbc) {
        return WriteDbc(args);
    }
    std::optional<std::size_t> group;
    if (!args.group.empty()) {
        group = radar_sim::FindGroup(args.group);
        if (!group) {
            std::cerr << "fsrl: unknown group '" << args.group << "' (see fsrl db)\n";
            return kExitUsage;
        }
    }
    const std::string text =
        args.json ? tool::DatabaseJson(group).dump(2) + '\n' : tool::DatabaseTable(group);
    return WriteStdout(text, "the signal database") ? kExitOk : kExitFailure;
}

}  // namespace

void AddDbCommand(CLI::App& app, Commands& commands) {
    auto args = std::make_shared<DbArgs>();
    CLI::App* command = app.add_subcommand(
        "db",
        "Show the signal database: groups, Data IDs, signals with bits, scale, offset, limits");
    command->add_flag("--json", args->json, "JSON instead of a table");
    command->add_option("--group", args->group, "Only this group (e.g. RSDS4SigSts1)");
    CLI::Option* dbc =
        command
            ->add_option("--dbc", args->dbc_file,
                         "The database as a DBC file, to FILE or ('-' or none) stdout")
            ->expected(0, 1)
            ->type_name("[FILE]");
    dbc->excludes("--json")->excludes("--group");
    AddFrameMapOption(*command, args->frame_map);
    commands.emplace_back(command, [args, dbc] {
        args->dbc = dbc->count() > 0U;
        return Db(*args);
    });
}

}  // namespace fsrl::cli
