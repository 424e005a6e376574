// Status of a signal property read: what a reader learns about the freshness
// and the end-to-end check of the value besides the ErrorCode.
#ifndef ORX_AFW_CORE_SIGNAL_PROPERTY_STATUS_H
#define ORX_AFW_CORE_SIGNAL_PROPERTY_STATUS_H

#include <cstdint>
#include <string_view>

namespace orx::afw::core {

enum class SignalPropertyStatusCode : std::int32_t {
    kLostComm = -4,          // the producer is not heard
    kE2eWrongSequence = -3,  // E2E counter jumped further than allowed
    kE2eRepeated = -2,       // E2E counter repeated: same message again
    kE2eWrongCRC = -1,       // E2E CRC or length wrong
    kNotAvailable = 0,       // nothing known
    kE2eOk = 1,              // E2E check accepted new data
    kE2eNoNewData = 2,       // E2E check found no new data
    kNoNewData = 3,          // unchecked read: not published since the last read
    kDataUpdated = 4,        // unchecked read: published since the last read
    kDataModified = 5,       // unchecked read: published with other bytes
};

struct SignalPropertyStatus {
    SignalPropertyStatusCode status_code_{SignalPropertyStatusCode::kNotAvailable};
};

// The enumerator's name ("kE2eOk"); an empty view for values outside the list.
[[nodiscard]] std::string_view ToString(SignalPropertyStatusCode code) noexcept;

}  // namespace orx::afw::core

#endif  // ORX_AFW_CORE_SIGNAL_PROPERTY_STATUS_H
