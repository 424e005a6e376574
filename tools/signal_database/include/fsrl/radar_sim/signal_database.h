// The radar's signal database as the producer side sees it: the 52 groups
// in group index order (40 detection groups, 10 object groups, status 1 and
// status 2), their names, payload lengths and database contexts.
//
// Everything here reads the generated constant tables and may be called
// from any thread.
#ifndef FSRL_RADAR_SIM_SIGNAL_DATABASE_H
#define FSRL_RADAR_SIM_SIGNAL_DATABASE_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/signal_group_context.h"

namespace fsrl::radar_sim {

// The signal communication domain of the radar.
inline constexpr std::string_view kDomain{"fsrl"};

inline constexpr std::size_t kGroupCount = 52U;
inline constexpr std::size_t kFirstObjectGroup = 40U;
inline constexpr std::size_t kStatus1Group = 50U;
inline constexpr std::size_t kStatus2Group = 51U;

// The group table entry and the first signal table entry of group `index`.
// An index at or above kGroupCount throws std::out_of_range, except in
// GroupName, which gives an empty name.
[[nodiscard]] const SignalAdapter_SignalGroup& GroupEntry(std::size_t index);
[[nodiscard]] const SignalAdapter_Signal* GroupSignals(std::size_t index);
[[nodiscard]] std::string_view GroupName(std::size_t index) noexcept;
[[nodiscard]] std::string_view SignalName(const SignalAdapter_Signal& signal) noexcept;
// Payload bytes of group `index`: its E2E DataLength / 8.
[[nodiscard]] std::size_t GroupPayloadLength(std::size_t index);
// The database context of group `index`, as the HAL's adapter builds it.
[[nodiscard]] orx::e2e::SignalGroupContext GroupContext(std::size_t index);

// Index of the group named `name` (exact, case-sensitive), or nullopt.
[[nodiscard]] std::optional<std::size_t> FindGroup(std::string_view name) noexcept;

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_SIGNAL_DATABASE_H
