// The signal database for people and scripts (`fsrl db`): every group with
// its index, E2E Data ID and lengths, every signal with its bits, value
// type, scale, offset, limits and whether the limits are checked.
//
// Pure functions of the generated tables.
#ifndef FSRL_TOOL_DB_LISTING_H
#define FSRL_TOOL_DB_LISTING_H

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fsrl::tool {

// All groups, or only group `group` (an index below 52).
[[nodiscard]] std::string DatabaseTable(std::optional<std::size_t> group);
[[nodiscard]] nlohmann::ordered_json DatabaseJson(std::optional<std::size_t> group);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_DB_LISTING_H
