// The producer's view of the generated signal database.
#include "fsrl/radar_sim/signal_database.h"

#include <array>
#include <cstdint>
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

namespace {

// The groups by name: an open-addressing table of FNV-1a hashes, built once,
// at most a quarter full, so a lookup hashes the name and compares it with
// one group's name or very few.
constexpr std::size_t kNameSlots = 256U;
static_assert(kNameSlots >= 4U * kGroupCount, "the name table stays sparse");
constexpr std::uint8_t kNoGroup = 0xFFU;

std::size_t NameHash(std::string_view name) noexcept {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash % kNameSlots;
}

struct NameTable {
    std::array<std::uint8_t, kNameSlots> slots{};

    NameTable() noexcept {
        slots.fill(kNoGroup);
        for (std::size_t index = 0U; index < kGroupCount; ++index) {
            std::size_t slot = NameHash(GroupName(index));
            while (slots[slot] != kNoGroup) {
                slot = (slot + 1U) % kNameSlots;
            }
            slots[slot] = static_cast<std::uint8_t>(index);
        }
    }
};

const NameTable& TheNameTable() noexcept {
    static const NameTable table;
    return table;
}

}  // namespace

std::optional<std::size_t> FindGroup(std::string_view name) noexcept {
    const NameTable& table = TheNameTable();
    for (std::size_t slot = NameHash(name); table.slots[slot] != kNoGroup;
         slot = (slot + 1U) % kNameSlots) {
        if (GroupName(table.slots[slot]) == name) {
            return table.slots[slot];
        }
    }
    return std::nullopt;
}

}  // namespace fsrl::radar_sim
