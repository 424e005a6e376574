// McapWriter: writes an MCAP file, format version 0: the leading magic and
// the header, then chunks of schema, channel and message records, each
// chunk followed by the message index of every channel that has messages in
// it; then the data end with the data section's CRC-32, the summary
// (schemas, channels, statistics, chunk indexes), one summary offset per
// summary group, the footer with the summary's CRC-32 and the trailing magic.
//
// Chunks are compressed with zstd or stored as they are. A chunk is closed
// once its records reach `chunk_size` bytes (uncompressed) and at Finish.
// The bytes depend on nothing but the calls made (and, with zstd, on the
// library's version): no clock, no random number, no address.
//
// Ownership: borrows its stream. Threads: one at a time.
#ifndef FSRL_TOOL_MCAP_WRITER_H
#define FSRL_TOOL_MCAP_WRITER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrl/tool/mcap_format.h"

namespace fsrl::tool {

struct McapWriterOptions {
    McapCompression compression{McapCompression::kZstd};
    std::size_t chunk_size{1048576U};  // uncompressed bytes of records per chunk
    std::string profile;
    std::string library;
};

class McapWriter {
  public:
    // Writes the magic and the header at once.
    McapWriter(std::ostream& out, McapWriterOptions options);
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;
    ~McapWriter() = default;

    // Ids count from 1. The records go into the current chunk; a channel's
    // schema must have been added before it.
    [[nodiscard]] std::uint16_t AddSchema(std::string_view name, std::string_view encoding,
                                          std::string_view data);
    [[nodiscard]] std::uint16_t AddChannel(std::uint16_t schema_id, std::string_view topic,
                                           std::string_view message_encoding);

    // One message; its sequence number counts per channel from 0 and its
    // publish time is its log time.
    void Write(std::uint16_t channel_id, std::uint64_t log_time_ns, std::string_view data);

    // Closes the last chunk and writes the data end, the summary and the
    // footer. Nothing can be written after it. False when the stream failed
    // at any point.
    [[nodiscard]] bool Finish();

    [[nodiscard]] std::uint64_t message_count() const noexcept { return message_count_; }

  private:
    struct Channel {
        std::uint16_t schema_id;
        std::string topic;
        std::string encoding;
        std::uint64_t messages{0U};
    };
    struct ChunkIndex {
        std::uint64_t start_time, end_time, offset, length;
        std::vector<std::pair<std::uint16_t, std::uint64_t>> message_index_offsets;
        std::uint64_t message_index_length, compressed_size, uncompressed_size;
    };

    void CloseChunk();
    // Appends to the file and to the running CRC of the section being written.
    void Emit(std::string_view bytes);

    std::ostream& out_;
    McapWriterOptions options_;
    std::uint64_t offset_{0U};
    std::uint32_t crc_{0U};
    bool finished_{false};
    std::vector<std::string> schema_records_;  // kept for the summary
    std::vector<std::string> channel_records_;
    std::vector<Channel> channels_;
    std::vector<ChunkIndex> chunk_indexes_;
    std::uint64_t message_count_{0U};
    std::uint64_t first_time_{0U};
    std::uint64_t last_time_{0U};
    // The open chunk.
    std::string chunk_;
    std::map<std::uint16_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> chunk_index_;
    std::uint64_t chunk_start_{0U};
    std::uint64_t chunk_end_{0U};
    bool chunk_has_messages_{false};
    std::string scratch_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_MCAP_WRITER_H
