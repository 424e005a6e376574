// The generated tables of what the DBC file says beyond the signal table:
// each group's comment and the enumerators of the enumerated signals (from
// tools/fsrl/gen/dbc_tables.inc). Private to the fsrl tool's sources.
#ifndef FSRL_TOOL_SRC_DBC_TABLES_H
#define FSRL_TOOL_SRC_DBC_TABLES_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace fsrl::tool::dbc_tables {

struct DbcEnumerator {
    std::uint64_t value;
    std::string_view name;
};
struct DbcEnumeration {
    std::string_view name;
    std::size_t first;  // index of its first enumerator in kEnumerators
    std::size_t count;
};

#include "dbc_tables.inc"

// The enumeration of the signal at `table_index` of the signal table, or
// nullptr for a signal that is not enumerated.
[[nodiscard]] inline const DbcEnumeration* EnumerationOf(std::size_t table_index) noexcept {
    if (table_index >= std::size(kSignalEnumerations) || kSignalEnumerations[table_index] == 0U) {
        return nullptr;
    }
    return &kEnumerations[kSignalEnumerations[table_index] - 1U];
}

}  // namespace fsrl::tool::dbc_tables

#endif  // FSRL_TOOL_SRC_DBC_TABLES_H
