// The producer's view of the generated signal database.
#include "fsrl/radar_sim/signal_database.h"

#include <cstring>
#include <stdexcept>

#include "initialfrontsideradarlefthal_e2e_database.h"

namespace fsrl::radar_sim {
namespace {

static_assert(initialfrontsideradarlefthal::kSignalGroupCount == kGroupCount,
              "the radar sends 52 groups");

std::size_t Checked(std::size_t index) {
    if (index >= kGroupCount) {
        throw std::out_of_range{"signal group index out of range"};
    }
    return index;
}

std::string_view NameOf(const std::uint8_t* name, std::size_t capacity) noexcept {
    // The arrays are NUL-terminated; memchr keeps a corrupt entry within bounds.
    const void* end = std::memchr(name, 0, capacity);
    const std::size_t length =
        end == nullptr ? capacity
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - name);
    return std::string_view{reinterpret_cast<const char*>(name), length};
}

}  // namespace

const SignalAdapter_SignalGroup& GroupEntry(std::size_t index) {
    return initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups[Checked(index)];
}

const SignalAdapter_Signal* GroupSignals(std::size_t index) {
    return &initialfrontsideradarlefthal::initialfrontsideradarlefthal_signals
        [GroupEntry(index).signal_start_index];
}

std::string_view GroupName(std::size_t index) noexcept {
    if (index >= kGroupCount) {
        return {};
    }
    const SignalAdapter_SignalGroup& group =
        initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups[index];
    return NameOf(group.name, sizeof group.name);
}

std::string_view SignalName(const SignalAdapter_Signal& signal) noexcept {
    return NameOf(signal.name, sizeof signal.name);
}

std::size_t GroupPayloadLength(std::size_t index) {
    return GroupEntry(index).data_length / 8U;
}

orx::e2e::SignalGroupContext GroupContext(std::size_t index) {
    return orx::e2e::InitializeSignalGroup(
        static_cast<unsigned int>(Checked(index)),
        initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups,
        initialfrontsideradarlefthal::initialfrontsideradarlefthal_signals, nullptr);
}

std::optional<std::size_t> FindGroup(std::string_view name) noexcept {
    for (std::size_t index = 0U; index < kGroupCount; ++index) {
        if (GroupName(index) == name) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace fsrl::radar_sim
