// Byte streams of the platform's SOME/IP serialization, as the radar service
// records declare them. The host platform carries the interface only: no
// component here serializes records.
#ifndef ORX_SOMEIP_SERIALIZATION_STREAM_H
#define ORX_SOMEIP_SERIALIZATION_STREAM_H

#include <cstddef>
#include <cstdint>

namespace orx::someip_serialization {

enum class Status : std::uint8_t {
    kOk = 0,
    kError = 1,
    kReadError = 2,
    kWriteError = 3,
    kSizeTooLarge = 4,
    kMapInsertionFailed = 5,
    kSetInsertionFailed = 6,
};

class OutputStream {
  public:
    virtual ~OutputStream() = default;
    [[nodiscard]] virtual const std::uint8_t* data() const noexcept = 0;
    [[nodiscard]] virtual std::size_t size() const noexcept = 0;
    virtual Status write(const void* bytes, std::size_t length) noexcept = 0;
};

class InputStream {
  public:
    virtual ~InputStream() = default;
    [[nodiscard]] virtual const std::uint8_t* data() const noexcept = 0;
    [[nodiscard]] virtual std::size_t size() const noexcept = 0;
    [[nodiscard]] virtual std::size_t pos() const noexcept = 0;
    virtual Status advance(std::size_t length) noexcept = 0;
};

}  // namespace orx::someip_serialization

#endif  // ORX_SOMEIP_SERIALIZATION_STREAM_H
