// E2E Profile 5: the parameters of a protected group, its CRC, and the
// receiver's state machine.
//
// A protected payload is Length = DataLength / 8 bytes. Its header starts at
// byte Offset / 8: the 16-bit CRC, low byte first, then the 8-bit counter.
// The CRC (CRC-16/CCITT-FALSE) runs over every payload byte but the CRC
// field, then over the Data ID, low byte first; the Data ID is never sent.
//
// Threads: Profile5Receiver is a plain value, one thread at a time; the free
// functions are pure.
#ifndef ORX_E2E_PROFILE5_H_
#define ORX_E2E_PROFILE5_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "orx/e2e/e2e_codec_types.h"

namespace orx::e2e {

// Profile-independent outcome of a check (the AUTOSAR values).
enum E2E_PCheckStatusType : std::uint8_t {
    E2E_P_OK = 0,
    E2E_P_REPEATED = 1,
    E2E_P_WRONGSEQUENCE = 2,
    E2E_P_ERROR = 3,
    E2E_P_NOTAVAILABLE = 4,
    E2E_P_NONEWDATA = 5,
};

// Outcome of a Profile 5 check (the AUTOSAR values).
enum class Profile5Status : std::uint8_t {
    kOk = 0x00,             // counter advanced by one
    kNoNewData = 0x01,      // nothing was received
    kError = 0x07,          // wrong length, no data or wrong CRC
    kRepeated = 0x08,       // same counter as before
    kOkSomeLost = 0x20,     // counter advanced by 2 to MaxDeltaCounter: accepted
    kWrongSequence = 0x40,  // counter advanced further than MaxDeltaCounter
};

[[nodiscard]] E2E_PCheckStatusType ToCheckStatus(Profile5Status status) noexcept;
// The enumerator's name ("kOkSomeLost"); empty for values outside the list.
[[nodiscard]] std::string_view ToString(Profile5Status status) noexcept;

struct Profile5Config {
    std::uint16_t data_id;
    std::size_t length;         // payload bytes
    std::size_t header_offset;  // byte of the CRC's low byte; the counter is 2 bytes on
    std::uint8_t max_delta_counter;
};

// The Profile 5 parameters of `group`, or nullopt when the group cannot be
// protected by Profile 5: another profile, a DataLength that is not whole
// bytes, an Offset that is not whole bytes, or a header (3 bytes from Offset)
// that does not fit in the payload.
[[nodiscard]] std::optional<Profile5Config> Profile5ConfigOf(
    const SignalAdapter_SignalGroup& group) noexcept;

// The CRC of the `config.length` bytes at `payload`, CRC field excluded, with
// the Data ID.
[[nodiscard]] std::uint16_t Profile5Crc(const Profile5Config& config,
                                        const std::uint8_t* payload) noexcept;

// The receiver side: the last counter, 0xFF before the first message, so that
// a first message with counter 0 is accepted as OK.
class Profile5Receiver {
  public:
    static constexpr std::uint8_t kInitialCounter = 0xFFU;

    // Checks the payload at `payload` of which `received_length` bytes were
    // received (`new_data` false: nothing was received; `payload` is not read
    // then). Updates the counter as the standard says: unchanged on NONEWDATA
    // and ERROR, the received one otherwise.
    [[nodiscard]] Profile5Status Check(const Profile5Config& config, const std::uint8_t* payload,
                                       std::size_t received_length, bool new_data) noexcept;

    [[nodiscard]] std::uint8_t counter() const noexcept { return counter_; }
    void Reset() noexcept { counter_ = kInitialCounter; }

  private:
    std::uint8_t counter_{kInitialCounter};
};

}  // namespace orx::e2e

#endif  // ORX_E2E_PROFILE5_H_
