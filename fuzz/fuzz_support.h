// Helpers of the fuzz targets: reading a fuzzer's input a piece at a time,
// and a check that stops the run with a message when an expectation fails,
// so that libFuzzer records the input as a crash.
#ifndef FSRL_FUZZ_FUZZ_SUPPORT_H_
#define FSRL_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FSRL_FUZZ_CHECK(condition)                                                      \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                   \
            std::abort();                                                               \
        }                                                                               \
    } while (false)

namespace fsrl_fuzz {

// The fuzzer's input, consumed from the front. Reads past the end give
// zeros, so every input is a complete, if short, script.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) noexcept : data_{data}, size_{size} {}

    [[nodiscard]] bool empty() const noexcept { return size_ == 0U; }
    [[nodiscard]] std::size_t remaining() const noexcept { return size_; }

    std::uint8_t Byte() noexcept {
        if (size_ == 0U) {
            return 0U;
        }
        --size_;
        return *data_++;
    }

    // Copies `length` bytes into `target`, zeros where the input ends.
    void Bytes(std::uint8_t* target, std::size_t length) noexcept {
        const std::size_t taken = length < size_ ? length : size_;
        if (taken != 0U) {
            std::memcpy(target, data_, taken);
        }
        std::memset(target + taken, 0, length - taken);
        data_ += taken;
        size_ -= taken;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fsrl_fuzz

#endif  // FSRL_FUZZ_FUZZ_SUPPORT_H_
