// MCAP writer: chunked, indexed, with a summary and CRCs.
#include "fsrl/tool/mcap_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>

namespace fsrl::tool {
namespace {

// zstd's default level: a good ratio at a speed far above what a replay
// produces.
constexpr int kZstdLevel = 3;

// Little-endian fields appended to a record's content.
void U8(std::string& out, std::uint8_t value) {
    out.push_back(static_cast<char>(value));
}
template <typename T>
void Le(std::string& out, T value) {
    // Takes the lowest byte first whatever the host's byte order, so a 16-bit 0x1234 is appended
    // as 34 12. The width in the file is that of T, which is why callers name it explicitly.
    for (std::size_t byte = 0U; byte < sizeof(T); ++byte) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> (8U * byte))));
    }
}
void String(std::string& out, std::string_view text) {
    // The prefix counts bytes in 32 bits; an empty text is still written, as four zero bytes.
    Le<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Appends one whole record: opcode, content length, content.
void Record(std::string& out, McapOpcode opcode, std::string_view content) {
    U8(out, static_cast<std::uint8_t>(opcode));
    // The length leaves out the opcode and itself, so 20 bytes of content make a record of 29
    // bytes.
    Le<std::uint64_t>(out, content.size());
    out.append(content);
}

}  // namespace

McapWriter::McapWriter(std::ostream& out, McapWriterOptions options)
    : out_{out}, options_{std::move(options)} {
    // The magic has to be the first bytes out, with the header record straight after it. Both go
    // directly to the stream, while schemas, channels and messages gather in chunk_.
    Emit(kMcapMagic);
    std::string content;
    String(content, options_.profile);
    String(content, options_.library);
    scratch_.clear();
    Record(scratch_, McapOpcode::kHeader, content);
    Emit(scratch_);
}

std::uint16_t McapWriter::AddSchema(std::string_view name, std::string_view encoding,
                                    std::string_view data) {
    // Ids count from 1 in order of adding; MCAP keeps schema id 0 for a channel without a schema.
    const auto id = static_cast<std::uint16_t>(schema_records_.size() + 1U);
    std::string content;
    Le<std::uint16_t>(content, id);
    String(content, name);
    String(content, encoding);
    String(content, data);
    std::string record;
    Record(record, McapOpcode::kSchema, content);
    // The record goes into the open chunk, ahead of the messages that need it, and a copy is kept
    // for Finish to repeat in the summary.
    chunk_ += record;
    schema_records_.push_back(std::move(record));
    return id;
}

std::uint16_t McapWriter::AddChannel(std::uint16_t schema_id, std::string_view topic,
                                     std::string_view message_encoding) {
    // The id is the position in channels_ plus one, which Write relies on to find the channel
    // again. Nothing may be removed from or reordered in channels_.
    const auto id = static_cast<std::uint16_t>(channels_.size() + 1U);
    std::string content;
    Le<std::uint16_t>(content, id);
    Le<std::uint16_t>(content, schema_id);
    String(content, topic);
    String(content, message_encoding);
    Le<std::uint32_t>(content, 0U);  // no metadata
    std::string record;
    Record(record, McapOpcode::kChannel, content);
    chunk_ += record;
    channel_records_.push_back(std::move(record));
    channels_.push_back(Channel{schema_id, std::string{topic}, std::string{message_encoding}});
    return id;
}

void McapWriter::Write(std::uint16_t channel_id, std::uint64_t log_time_ns, std::string_view data) {
    // A call after Finish, or with an id that AddChannel has not given out, is dropped without
    // touching the stream's state.
    if (finished_ || channel_id == 0U || channel_id > channels_.size()) {
        return;
    }
    Channel& channel = channels_[channel_id - 1U];
    // Must come before the message is appended: the size of chunk_ is then the offset of the
    // message's opcode within the uncompressed chunk, which is what the message index stores.
    chunk_index_[channel_id].emplace_back(log_time_ns, chunk_.size());
    U8(chunk_, static_cast<std::uint8_t>(McapOpcode::kMessage));
    // Channel id, sequence, log time and publish time take 22 bytes, so 10 bytes of data give a
    // length of 32.
    Le<std::uint64_t>(chunk_, 2U + 4U + 8U + 8U + data.size());
    Le<std::uint16_t>(chunk_, channel_id);
    // The sequence number is the channel's count before this message, so each channel is numbered
    // on its own.
    Le<std::uint32_t>(chunk_, static_cast<std::uint32_t>(channel.messages));
    Le<std::uint64_t>(chunk_, log_time_ns);
    // The publish time; only one time is known here, so it equals the log time.
    Le<std::uint64_t>(chunk_, log_time_ns);
    chunk_.append(data);
    ++channel.messages;

    // The first message sets both bounds, so no initial value can win the comparisons below. Later
    // messages may come out of time order.
    if (message_count_ == 0U) {
        first_time_ = last_time_ = log_time_ns;
    }
    first_time_ = std::min(first_time_, log_time_ns);
    last_time_ = std::max(last_time_, log_time_ns);
    ++message_count_;
    // The chunk needs its own flag, as it may already hold schemas and channels but no message,
    // and so no time.
    if (!chunk_has_messages_) {
        chunk_start_ = chunk_end_ = log_time_ns;
        chunk_has_messages_ = true;
    }
    chunk_start_ = std::min(chunk_start_, log_time_ns);
    chunk_end_ = std::max(chunk_end_, log_time_ns);
    // Tested after appending, so a message is never split and a chunk may pass the limit by part
    // of its last message. The limit applies to the size before compression.
    if (chunk_.size() >= options_.chunk_size) {
        CloseChunk();
    }
}

// Writes the gathered records as one chunk, then a message index for each channel that has
// messages in it, and notes where all of it went for the summary. An empty chunk writes nothing,
// as when Finish follows a Write that has just closed one.
void McapWriter::CloseChunk() {
    if (chunk_.empty()) {
        return;
    }
    // Taken over the uncompressed bytes, so a reader checks it after decompressing.
    const std::uint32_t crc = Crc32(0U, chunk_.data(), chunk_.size());
    // Only a view, of chunk_ or of compressed below; neither may change until it has been emitted.
    std::string_view stored = chunk_;
    std::string compressed;
    if (options_.compression == McapCompression::kZstd) {
        // The bound is zstd's worst case, so the output fits even when the data does not shrink;
        // the string is cut to the real size afterwards.
        compressed.resize(ZSTD_compressBound(chunk_.size()));
        const std::size_t size = ZSTD_compress(compressed.data(), compressed.size(), chunk_.data(),
                                               chunk_.size(), kZstdLevel);
        if (ZSTD_isError(size) != 0U) {
            out_.setstate(std::ios::badbit);  // reported by Finish
            compressed.clear();
        }
        compressed.resize(ZSTD_isError(size) != 0U ? 0U : size);
        stored = compressed;
    }
    const std::string_view compression =
        options_.compression == McapCompression::kZstd ? "zstd" : "";

    // A chunk holding only schemas or channels has no times and gets zero for both.
    const std::uint64_t start = chunk_has_messages_ ? chunk_start_ : 0U;
    const std::uint64_t end = chunk_has_messages_ ? chunk_end_ : 0U;
    scratch_.clear();
    U8(scratch_, static_cast<std::uint8_t>(McapOpcode::kChunk));
    // The stored bytes are emitted separately to avoid copying them into scratch_, so the length
    // is summed by hand. With "zstd" and 1000 stored bytes it is 44 + 1000 = 1044.
    Le<std::uint64_t>(scratch_, 8U + 8U + 8U + 4U + 4U + compression.size() + 8U + stored.size());
    Le<std::uint64_t>(scratch_, start);
    Le<std::uint64_t>(scratch_, end);
    Le<std::uint64_t>(scratch_, chunk_.size());
    Le<std::uint32_t>(scratch_, crc);
    String(scratch_, compression);
    Le<std::uint64_t>(scratch_, stored.size());
    // Built before the Emit calls, while offset_ is still the chunk's start. The length covers the
    // whole record, opcode and length field included: 53 + 1000 = 1053 in the example above.
    ChunkIndex index{start, end, offset_,       scratch_.size() + stored.size(),
                     {},    0U,  stored.size(), chunk_.size()};
    Emit(scratch_);
    Emit(stored);

    // The message indexes, by channel id.
    const std::uint64_t indexes_start = offset_;
    for (const auto& [channel_id, entries] : chunk_index_) {
        // Noted before the index record is emitted, so it points at that record's opcode.
        index.message_index_offsets.emplace_back(channel_id, offset_);
        std::string content;
        Le<std::uint16_t>(content, channel_id);
        // The array is prefixed with its size in bytes, not its count: three entries of two 64-bit
        // fields give 48.
        Le<std::uint32_t>(content, static_cast<std::uint32_t>(entries.size() * 16U));
        for (const auto& [time, offset] : entries) {
            Le<std::uint64_t>(content, time);
            Le<std::uint64_t>(content, offset);
        }
        scratch_.clear();
        Record(scratch_, McapOpcode::kMessageIndex, content);
        Emit(scratch_);
    }
    index.message_index_length = offset_ - indexes_start;
    chunk_indexes_.push_back(std::move(index));

    // Schemas and channels are not repeated in the next chunk; each is in the chunk that was open
    // when it was added, and in the summary.
    chunk_.clear();
    chunk_index_.clear();
    chunk_has_messages_ = false;
}

// Writes the last chunk, the end of the data section, the summary, its offsets and the footer, in
// that order. A second call writes nothing and only reports the stream's state again.
bool McapWriter::Finish() {
    if (finished_) {
        return static_cast<bool>(out_);
    }
    CloseChunk();
    finished_ = true;

    std::string content;
    // At this point crc_ has run over all that was emitted before this record, from the opening
    // magic on.
    Le<std::uint32_t>(content, crc_);
    scratch_.clear();
    Record(scratch_, McapOpcode::kDataEnd, content);
    Emit(scratch_);

    // The summary, grouped by opcode; then where each group is.
    crc_ = 0U;
    const std::uint64_t summary_start = offset_;
    struct Group {
        McapOpcode opcode;
        std::uint64_t start, length;
    };
    std::vector<Group> groups;
    // Emits records of one opcode back to back and remembers their range. An empty group is left
    // out, so it gets no summary offset either.
    const auto emit_group = [&](McapOpcode opcode, const std::vector<std::string>& records) {
        if (records.empty()) {
            return;
        }
        const std::uint64_t start = offset_;
        for (const std::string& record : records) {
            Emit(record);
        }
        groups.push_back(Group{opcode, start, offset_ - start});
    };
    emit_group(McapOpcode::kSchema, schema_records_);
    emit_group(McapOpcode::kChannel, channel_records_);

    content.clear();
    Le<std::uint64_t>(content, message_count_);
    Le<std::uint16_t>(content, static_cast<std::uint16_t>(schema_records_.size()));
    Le<std::uint32_t>(content, static_cast<std::uint32_t>(channels_.size()));
    Le<std::uint32_t>(content, 0U);  // attachments
    Le<std::uint32_t>(content, 0U);  // metadata
    Le<std::uint32_t>(content, static_cast<std::uint32_t>(chunk_indexes_.size()));
    Le<std::uint64_t>(content, message_count_ > 0U ? first_time_ : 0U);
    Le<std::uint64_t>(content, message_count_ > 0U ? last_time_ : 0U);
    // Again a size in bytes: a 16-bit id and a 64-bit count make 10 per channel, so three channels
    // give 30.
    Le<std::uint32_t>(content, static_cast<std::uint32_t>(channels_.size() * 10U));
    for (std::size_t i = 0U; i < channels_.size(); ++i) {
        Le<std::uint16_t>(content, static_cast<std::uint16_t>(i + 1U));
        Le<std::uint64_t>(content, channels_[i].messages);
    }
    std::vector<std::string> records(1U);
    Record(records.front(), McapOpcode::kStatistics, content);
    emit_group(McapOpcode::kStatistics, records);

    records.clear();
    for (const ChunkIndex& index : chunk_indexes_) {
        content.clear();
        Le<std::uint64_t>(content, index.start_time);
        Le<std::uint64_t>(content, index.end_time);
        Le<std::uint64_t>(content, index.offset);
        Le<std::uint64_t>(content, index.length);
        Le<std::uint32_t>(content,
                          static_cast<std::uint32_t>(index.message_index_offsets.size() * 10U));
        for (const auto& [channel_id, offset] : index.message_index_offsets) {
            Le<std::uint16_t>(content, channel_id);
            Le<std::uint64_t>(content, offset);
        }
        Le<std::uint64_t>(content, index.message_index_length);
        String(content, options_.compression == McapCompression::kZstd ? "zstd" : "");
        Le<std::uint64_t>(content, index.compressed_size);
        Le<std::uint64_t>(content, index.uncompressed_size);
        records.emplace_back();
        Record(records.back(), McapOpcode::kChunkIndex, content);
    }
    emit_group(McapOpcode::kChunkIndex, records);

    const std::uint64_t summary_offset_start = offset_;
    for (const Group& group : groups) {
        content.clear();
        U8(content, static_cast<std::uint8_t>(group.opcode));
        Le<std::uint64_t>(content, group.start);
        Le<std::uint64_t>(content, group.length);
        scratch_.clear();
        Record(scratch_, McapOpcode::kSummaryOffset, content);
        Emit(scratch_);
    }

    // The footer's CRC covers the summary up to and including its own
    // offset fields.
    scratch_.clear();
    // Written field by field instead of through Record, because the CRC must be read from crc_
    // after the fields before it have been emitted.
    U8(scratch_, static_cast<std::uint8_t>(McapOpcode::kFooter));
    Le<std::uint64_t>(scratch_, 8U + 8U + 4U);
    Le<std::uint64_t>(scratch_, summary_start);
    Le<std::uint64_t>(scratch_, summary_offset_start);
    Emit(scratch_);
    scratch_.clear();
    Le<std::uint32_t>(scratch_, crc_);
    Emit(scratch_);
    Emit(kMcapMagic);
    // Flushed before the state is read, so that a failure to write buffered bytes shows in the
    // result.
    out_.flush();
    return static_cast<bool>(out_);
}

// All output passes through here, which keeps offset_ and crc_ in step with the file; a direct
// write to out_ would make every later offset and CRC wrong.
void McapWriter::Emit(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    crc_ = Crc32(crc_, bytes.data(), bytes.size());
    offset_ += bytes.size();
}

}  // namespace fsrl::tool
