// The MCAP format's CRC-32.
#include "fsrl/tool/mcap_format.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace fsrl::tool {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    while (size > 0U) {
        // zlib takes at most an unsigned int's worth of bytes per call.
        const auto part =
            static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        value = ::crc32(value, bytes, part);
        bytes += part;
        size -= part;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace fsrl::tool
