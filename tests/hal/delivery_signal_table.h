// The E2E parameters of the 42 groups the HAL reads, written out by hand for
// the delivery model, apart from the generated signal database and from the
// radar simulator: a wrong entry in either then shows as a disagreement.
//
// Lengths and MaxDeltaCounter are those of the signal database's group
// table; the Data IDs are those of the vehicle signal database
// (detection groups 0x4C01 upwards, the status groups 0x4E01 and 0x4E02).
// Object groups (bus groups 40..49) are not read and are not listed.
#ifndef TESTS_HAL_DELIVERY_SIGNAL_TABLE_H
#define TESTS_HAL_DELIVERY_SIGNAL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fsrl_test::delivery {

struct GroupE2e {
    std::uint16_t data_id;
    std::size_t length;  // bytes, E2E header included
    std::uint8_t max_delta_counter;
};

// Bus group index (0..39 detections, 50 and 51 the status groups); empty for
// the object groups and unknown indices.
constexpr std::optional<GroupE2e> ReadGroupE2e(std::size_t group) {
    if (group < 40U) {
        return GroupE2e{static_cast<std::uint16_t>(0x4C01U + group), 48U, 14U};
    }
    if (group == 50U) {
        return GroupE2e{0x4E01U, 61U, 14U};
    }
    if (group == 51U) {
        return GroupE2e{0x4E02U, 21U, 14U};
    }
    return std::nullopt;
}

}  // namespace fsrl_test::delivery

#endif  // TESTS_HAL_DELIVERY_SIGNAL_TABLE_H
