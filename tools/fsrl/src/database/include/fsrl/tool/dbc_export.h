// The signal database as a DBC file (`fsrl db --dbc`): one CAN FD message
// per group, carried by the group's frame of the given frame map, with every
// signal's bits, scaling and limits, value tables of the enumerated signals,
// the group comments and the groups' E2E parameters as message attributes.
//
// A pure function of the generated tables and the map: the same input gives
// the same bytes (no time stamp).
#ifndef FSRL_TOOL_DBC_EXPORT_H
#define FSRL_TOOL_DBC_EXPORT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "fsrl/tool/can_frames.h"

namespace fsrl::tool {

// Longest message or signal name that DBC tools take as it is. A longer name
// is cut to this length (made unique within its scope) and kept whole in the
// SystemMessageLongSymbol or SystemSignalLongSymbol attribute.
inline constexpr std::size_t kDbcNameLength = 32U;

[[nodiscard]] std::string DbcText(const CanFrameMap& frames);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_DBC_EXPORT_H
