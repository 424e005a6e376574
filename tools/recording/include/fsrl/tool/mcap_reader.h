// McapReader: reads an MCAP file (format version 0) front to back, record
// by record, and hands out its messages in file order, those inside chunks
// included, with their channels.
//
// It checks what it passes: the magic at both ends, the header first, every
// record's length against the file's end, each chunk's compression (none or
// zstd), uncompressed size and CRC-32, the records inside a chunk, the data
// section's CRC-32 and the summary's. A CRC of 0 means "not computed" and is
// not checked. The first fault ends the reading with a message that says
// what is wrong and at which byte; a file cut short reports where it ends.
// The messages read before the fault stay valid.
//
// Records larger than kMaxMcapRecord are refused rather than allocated.
// Ownership: borrows its stream. Threads: one at a time.
#ifndef FSRL_TOOL_MCAP_READER_H
#define FSRL_TOOL_MCAP_READER_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>

#include "fsrl/tool/mcap_format.h"

namespace fsrl::tool {

struct McapChannel {
    std::uint16_t schema_id{0U};
    std::string topic;
    std::string message_encoding;
};

struct McapMessage {
    std::uint16_t channel_id{0U};
    std::uint32_t sequence{0U};
    std::uint64_t log_time{0U};
    std::uint64_t publish_time{0U};
    std::string_view data;  // valid until the next call of Next
};

class McapReader {
  public:
    enum class Result { kMessage, kEnd, kError };

    // With `magic_read`, the stream is past the leading magic already.
    explicit McapReader(std::istream& in, bool magic_read = false);

    // The next message, the end of the file after its trailing magic, or the
    // first fault (`error()` says what; every later call returns kError).
    [[nodiscard]] Result Next(McapMessage& message);

    [[nodiscard]] const std::string& error() const noexcept { return error_; }
    // Whether the fault was the stream's own (a read error), not the file's.
    [[nodiscard]] bool read_error() const noexcept { return read_error_; }
    // Channels seen so far, by id.
    [[nodiscard]] const std::map<std::uint16_t, McapChannel>& channels() const noexcept {
        return channels_;
    }
    [[nodiscard]] const std::string& profile() const noexcept { return profile_; }
    [[nodiscard]] const std::string& library() const noexcept { return library_; }

  private:
    enum class Section { kData, kSummary, kDone };

    bool Fail(std::string message);  // always false
    // Reads the next top-level record into record_; false at a fault.
    [[nodiscard]] bool ReadRecord(std::uint8_t& opcode);
    [[nodiscard]] bool OpenChunk();
    // Handles one record inside a chunk or the data section; true when it is
    // a message (then in `message`).
    [[nodiscard]] bool Take(std::uint8_t opcode, std::string_view content, McapMessage& message,
                            bool& failed);

    std::istream& in_;
    bool magic_read_;
    bool started_{false};
    bool failed_{false};
    bool read_error_{false};
    Section section_{Section::kData};
    std::uint64_t offset_{0U};         // file offset of the next record
    std::uint64_t record_offset_{0U};  // of the record in record_
    std::uint32_t crc_{0U};            // running CRC of the section being read
    std::string record_;               // the content of the last top-level record
    std::string chunk_;                // the records of the open chunk, uncompressed
    std::size_t chunk_at_{0U};         // next record in chunk_
    bool in_chunk_{false};
    std::map<std::uint16_t, McapChannel> channels_;
    std::string profile_;
    std::string library_;
    std::string error_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_MCAP_READER_H
