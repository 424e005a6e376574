// The signal database for people and scripts (`fsrl db`): every group with
// its index, E2E Data ID, lengths and whether the HAL reads it, every signal
// with its bits, byte order, value type, scale, offset, limits, whether the
// limits are checked and, for an enumerated signal, its enumerators' names
// and values.
//
// The JSON has "schema_version" (kDatabaseSchemaVersion) and "groups"; its
// schema is tools/fsrl/schemas/db.schema.json.
//
// Pure functions of the generated tables.
#ifndef FSRL_TOOL_DB_LISTING_H
#define FSRL_TOOL_DB_LISTING_H

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fsrl::tool {

// The version of the JSON's layout. It grows when a field changes its
// meaning or goes; new fields keep it.
inline constexpr int kDatabaseSchemaVersion = 1;

// All groups, or only group `group` (an index below 52).
[[nodiscard]] std::string DatabaseTable(std::optional<std::size_t> group);
[[nodiscard]] nlohmann::ordered_json DatabaseJson(std::optional<std::size_t> group);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_DB_LISTING_H
