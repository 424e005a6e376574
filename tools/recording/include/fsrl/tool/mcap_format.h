// The MCAP format's constants (format version 0) that both its reader and
// its writer use, and those of the tool's own recordings: the profile and the
// channel that holds the group publications.
//
// Everything here is a constant or a pure function; any thread may use it.
#ifndef FSRL_TOOL_MCAP_FORMAT_H
#define FSRL_TOOL_MCAP_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fsrl::tool {

// The 8 bytes that open and close an MCAP file of format version 0.
inline constexpr std::string_view kMcapMagic{"\x89MCAP0\r\n", 8};

enum class McapOpcode : std::uint8_t {
    kHeader = 0x01,
    kFooter = 0x02,
    kSchema = 0x03,
    kChannel = 0x04,
    kMessage = 0x05,
    kChunk = 0x06,
    kMessageIndex = 0x07,
    kChunkIndex = 0x08,
    kStatistics = 0x0B,
    kSummaryOffset = 0x0E,
    kDataEnd = 0x0F,
};

enum class McapCompression { kNone, kZstd };

// The largest record a reader takes: a larger one is refused rather than
// allocated.
inline constexpr std::uint64_t kMaxMcapRecord = 268435456U;  // 256 MiB

// The profile of fsrl's recordings, and the topic of the channel that holds
// the group publications fed to the HAL.
inline constexpr std::string_view kMcapProfile{"fsrl"};
inline constexpr std::string_view kMcapPublicationsTopic{"/fsrl/publications"};

// CRC-32 of `size` bytes continued from `crc` (0 to start): zlib's, the
// polynomial of ISO 3309 / ITU-T V.42, as the format asks.
[[nodiscard]] std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) noexcept;

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_MCAP_FORMAT_H
