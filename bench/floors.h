// Floors of the benchmark program: the least work that a group check and a
// scan read can be done in, so that the library's figures are reported as
// ratios to them on the same machine in the same run.
//
// StraightLineDetectionDecoder checks and decodes one detection group with
// every field position, mask and scale a compile-time constant: no table is
// read at run time. Its CRC is a slicing-by-8 CRC-16/CCITT-FALSE of its own,
// its counter check that of E2E Profile 5. It decodes what the signal
// database says, slot k for signal k, bit for bit as the E2E library does
// (the benchmark program checks this before it measures), but tests no
// limits: the floor is the check and the decode alone.
//
// Threads: a decoder is a plain value (its receiver counter), one thread at a
// time; FloorCrc16 is a pure function.
#ifndef FSRL_BENCH_FLOORS_H_
#define FSRL_BENCH_FLOORS_H_

#include <cstddef>
#include <cstdint>

#include "orx/e2e/e2e_codec_types.h"

namespace fsrl_bench {

inline constexpr std::size_t kDetectionPayloadLength = 48U;
inline constexpr std::size_t kDetectionSignalCount = 48U;

// CRC-16/CCITT-FALSE from `crc` over `length` bytes, slicing-by-8.
[[nodiscard]] std::uint16_t FloorCrc16(const std::uint8_t* data, std::size_t length,
                                       std::uint16_t crc) noexcept;

class StraightLineDetectionDecoder {
  public:
    explicit StraightLineDetectionDecoder(std::uint16_t data_id) noexcept : data_id_{data_id} {}

    // Checks the 48-byte payload by Profile 5 (CRC with the Data ID, counter
    // advanced by 1 to 14) and decodes its 48 signals into `values`, whatever
    // the verdict. Returns whether the payload is accepted.
    bool CheckAndDecode(const std::uint8_t* payload, SignalAdapter_SignalValue* values) noexcept;

  private:
    std::uint16_t data_id_;
    std::uint8_t counter_{0xFFU};
};

}  // namespace fsrl_bench

#endif  // FSRL_BENCH_FLOORS_H_
