// The constants of CAN frames as candump logs and frame maps write them
// (candump.h describes the log format).
#ifndef FSRL_TOOL_CANDUMP_FORMAT_H
#define FSRL_TOOL_CANDUMP_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace fsrl::tool {

inline constexpr std::uint32_t kCanStandardIdMax = 0x7FFU;
inline constexpr std::uint32_t kCanExtendedIdMax = 0x1FFFFFFFU;
inline constexpr std::size_t kCanClassicMaxData = 8U;
inline constexpr std::size_t kCanFdMaxData = 64U;
inline constexpr std::uint8_t kCanFdBrs = 0x01U;  // bit rate switch
inline constexpr std::uint8_t kCanFdEsi = 0x02U;  // error state indicator

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CANDUMP_FORMAT_H
