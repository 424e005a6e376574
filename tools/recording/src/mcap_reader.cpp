// MCAP reader: records front to back, chunks opened and checked.
#include "fsrl/tool/mcap_reader.h"

#include <zstd.h>

#include <algorithm>
#include <array>

#include "fsrl/tool/mcap_format.h"
#include "fsrl/tool/text_lines.h"

namespace fsrl::tool {
namespace {

constexpr std::size_t kRecordHeader = 9U;     // opcode and content length
constexpr std::size_t kReadPiece = 1048576U;  // 1 MiB

// Little-endian fields of a record's content, front to back. Reading past
// the end sets `short_` and gives zeros.
class Fields {
  public:
    explicit Fields(std::string_view bytes) : bytes_{bytes} {}

    // Reads sizeof(T) bytes, lowest first: 34 12 gives 0x1234. `at_` never exceeds the size, so
    // the subtraction cannot wrap. A short read moves to the end, which lets callers read a run of
    // fields and test short_read() once afterwards.
    template <typename T>
    T Le() {
        if (bytes_.size() - at_ < sizeof(T)) {
            short_ = true;
            at_ = bytes_.size();
            return T{0};
        }
        T value{0};
        for (std::size_t byte = 0U; byte < sizeof(T); ++byte) {
            // The cast through std::uint8_t matters where char is signed: a byte above 7F would
            // otherwise set the upper bits of the value.
            value = static_cast<T>(
                value | static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(bytes_[at_ + byte]))
                                       << (8U * byte)));
        }
        at_ += sizeof(T);
        return value;
    }
    // The length is compared as a 64-bit value before it is narrowed, so a huge one from the file
    // is just a short read. The view points into the caller's buffer.
    std::string_view Bytes(std::uint64_t length) {
        if (bytes_.size() - at_ < length) {
            short_ = true;
            at_ = bytes_.size();
            return {};
        }
        const std::string_view part = bytes_.substr(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return part;
    }
    std::string_view String() { return Bytes(Le<std::uint32_t>()); }
    [[nodiscard]] std::string_view Rest() const { return bytes_.substr(at_); }
    [[nodiscard]] bool short_read() const noexcept { return short_; }

  private:
    std::string_view bytes_;
    std::size_t at_{0U};
    bool short_{false};
};

// Used for error texts. An opcode outside the list gives "unknown" and is no error by itself.
const char* NameOf(std::uint8_t opcode) {
    switch (static_cast<McapOpcode>(opcode)) {
        case McapOpcode::kHeader:
            return "header";
        case McapOpcode::kFooter:
            return "footer";
        case McapOpcode::kSchema:
            return "schema";
        case McapOpcode::kChannel:
            return "channel";
        case McapOpcode::kMessage:
            return "message";
        case McapOpcode::kChunk:
            return "chunk";
        case McapOpcode::kMessageIndex:
            return "message index";
        case McapOpcode::kChunkIndex:
            return "chunk index";
        case McapOpcode::kStatistics:
            return "statistics";
        case McapOpcode::kSummaryOffset:
            return "summary offset";
        case McapOpcode::kDataEnd:
            return "data end";
    }
    return "unknown";
}

std::string At(std::uint64_t offset) {
    return " at byte " + std::to_string(offset);
}

}  // namespace

// `magic_read` says that the caller has already taken the magic from the stream, which must then
// stand right behind it. Next counts offsets from the file's start either way.
McapReader::McapReader(std::istream& in, bool magic_read) : in_{in}, magic_read_{magic_read} {}

// Keeps the first message and makes the failure permanent: Next returns kError from then on. The
// constant false lets callers write `return Fail(...)`.
bool McapReader::Fail(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_ = std::move(message);
    }
    return false;
}

// Reads one top-level record into record_, replacing the previous content, and moves offset_ and
// crc_ past it. False means that Fail has been called.
bool McapReader::ReadRecord(std::uint8_t& opcode) {
    std::array<char, kRecordHeader> header{};
    in_.read(header.data(), header.size());
    const auto got = static_cast<std::size_t>(in_.gcount());
    // Tested before the byte count, since a device error would otherwise be reported as a file
    // that was cut short.
    if (in_.bad()) {
        read_error_ = true;
        return Fail("read error" + At(offset_ + got));
    }
    // The stream ends exactly between two records. Next reads no record after the footer, so an
    // end here is an error.
    if (got == 0U) {
        return Fail("the file ends" + At(offset_) + " without its " +
                    (section_ == Section::kData ? "data end, summary and footer: it was cut short"
                                                : "footer: it was cut short"));
    }
    if (got < header.size()) {
        return Fail("the file ends" + At(offset_ + got) + ", inside the header of the record" +
                    At(offset_) + ": it was cut short");
    }
    Fields fields{{header.data(), header.size()}};
    opcode = fields.Le<std::uint8_t>();
    const auto length = fields.Le<std::uint64_t>();
    if (opcode == 0U) {
        return Fail("the record" + At(offset_) + " has opcode 0, which is no record");
    }
    // The length comes straight from the file, so it is bounded before any content is read.
    if (length > kMaxMcapRecord) {
        return Fail(std::string{"the "} + NameOf(opcode) + " record" + At(offset_) + " claims " +
                    std::to_string(length) + " bytes, more than this reader takes (" +
                    std::to_string(kMaxMcapRecord) + ")");
    }
    // Read in pieces, so that a length beyond the file's end allocates no
    // more than the file holds.
    record_.clear();
    while (record_.size() < length) {
        const std::size_t piece =
            std::min<std::size_t>(kReadPiece, static_cast<std::size_t>(length) - record_.size());
        const std::size_t at = record_.size();
        record_.resize(at + piece);
        in_.read(record_.data() + at, static_cast<std::streamsize>(piece));
        const auto read = static_cast<std::size_t>(in_.gcount());
        if (in_.bad()) {
            read_error_ = true;
            return Fail("read error" + At(offset_ + kRecordHeader + at + read));
        }
        if (read < piece) {
            return Fail("the file ends" + At(offset_ + kRecordHeader + at + read) +
                        ", inside the " + NameOf(opcode) + " record" + At(offset_) + " of " +
                        std::to_string(kRecordHeader + length) + " bytes: it was cut short");
        }
    }
    // record_offset_ names this record in errors, while offset_ is where the next one starts: a
    // record at byte 8 with 20 bytes of content moves offset_ to 8 + 9 + 20 = 37.
    record_offset_ = offset_;
    offset_ += kRecordHeader + length;
    // The footer's CRC field is outside what its CRC covers.
    const bool footer = opcode == static_cast<std::uint8_t>(McapOpcode::kFooter);
    crc_ = Crc32(crc_, header.data(), header.size());
    crc_ = Crc32(crc_, record_.data(),
                 footer ? std::min<std::size_t>(record_.size(), 16U) : record_.size());
    return true;
}

// Unpacks the chunk held in record_ into chunk_, from which Next then takes the inner records. The
// two times are read only to get past them, as the fields have no other way to be found than by
// their order.
bool McapReader::OpenChunk() {
    Fields fields{record_};
    fields.Le<std::uint64_t>();  // message start time
    fields.Le<std::uint64_t>();  // message end time
    const auto uncompressed_size = fields.Le<std::uint64_t>();
    const auto uncompressed_crc = fields.Le<std::uint32_t>();
    const std::string_view compression = fields.String();
    const auto stored_size = fields.Le<std::uint64_t>();
    const std::string_view stored = fields.Bytes(stored_size);
    const std::string where = "the chunk" + At(record_offset_);
    if (fields.short_read()) {
        return Fail(where + " is shorter than its fields");
    }
    // Has to precede the resize() below, which would otherwise allocate whatever size the file
    // claims.
    if (uncompressed_size > kMaxMcapRecord) {
        return Fail(where + " holds " + std::to_string(uncompressed_size) +
                    " bytes uncompressed, more than this reader takes");
    }
    if (compression.empty()) {
        if (stored.size() != uncompressed_size) {
            return Fail(where + " stores " + std::to_string(stored.size()) + " bytes but claims " +
                        std::to_string(uncompressed_size));
        }
        chunk_.assign(stored);
    } else if (compression == "zstd") {
        chunk_.resize(static_cast<std::size_t>(uncompressed_size));
        const std::size_t size =
            ZSTD_decompress(chunk_.data(), chunk_.size(), stored.data(), stored.size());
        // An error code comes back through the same value as the size, so it is sorted out before
        // the sizes are compared.
        if (ZSTD_isError(size) != 0U) {
            return Fail(where + " cannot be decompressed: " + ZSTD_getErrorName(size));
        }
        if (size != uncompressed_size) {
            return Fail(where + " decompresses to " + std::to_string(size) + " bytes but claims " +
                        std::to_string(uncompressed_size));
        }
    } else {
        // The name comes from the file: shown escaped, and cut, as a damaged
        // field can hold any bytes, up to the whole chunk.
        constexpr std::size_t kShownName = 32U;
        return Fail(
            where + " uses compression '" + text::Shown(compression.substr(0U, kShownName)) +
            (compression.size() > kShownName ? "..." : "") + "', which this reader does not know");
    }
    // The CRC covers the uncompressed bytes, hence its place after the decompression. A stored 0
    // means that there is none to check.
    if (uncompressed_crc != 0U && Crc32(0U, chunk_.data(), chunk_.size()) != uncompressed_crc) {
        return Fail(where + " fails its CRC check: its records are corrupt");
    }
    chunk_at_ = 0U;
    in_chunk_ = true;
    return true;
}

// Handles one record of the data section, from a chunk or from the top level. True means that
// `message` is filled; false with `failed` unset means that the record was taken in or passed
// over. Fail() returns false, so `!Fail(...)` sets `failed` to true.
bool McapReader::Take(std::uint8_t opcode, std::string_view content, McapMessage& message,
                      bool& failed) {
    Fields fields{content};
    switch (static_cast<McapOpcode>(opcode)) {
        case McapOpcode::kChannel: {
            const auto id = fields.Le<std::uint16_t>();
            McapChannel channel;
            channel.schema_id = fields.Le<std::uint16_t>();
            channel.topic = fields.String();
            channel.message_encoding = fields.String();
            if (fields.short_read()) {
                failed = !Fail("a channel record" + At(record_offset_) + " is cut short");
                return false;
            }
            // Channels stay known for the rest of the file, so a message may name one defined in
            // an earlier chunk. A repeated id replaces its entry.
            channels_[id] = std::move(channel);
            return false;
        }
        case McapOpcode::kMessage:
            message.channel_id = fields.Le<std::uint16_t>();
            message.sequence = fields.Le<std::uint32_t>();
            message.log_time = fields.Le<std::uint64_t>();
            message.publish_time = fields.Le<std::uint64_t>();
            if (fields.short_read()) {
                failed = !Fail("a message record" + At(record_offset_) + " is cut short");
                return false;
            }
            if (channels_.count(message.channel_id) == 0U) {
                failed =
                    !Fail("a message" + At(record_offset_) + " names channel " +
                          std::to_string(message.channel_id) + ", which is not defined before it");
                return false;
            }
            // The payload has no length field of its own: it is what the record has left after the
            // fixed fields.
            message.data = fields.Rest();
            return true;
        default:
            return false;  // schemas and records this reader has no use for
    }
}

// Gives one message per call. The section, the open chunk and the position in it carry over
// between calls, so a chunk of many messages is unpacked once. An error repeats on later calls,
// and so does the end.
McapReader::Result McapReader::Next(McapMessage& message) {
    if (failed_) {
        return Result::kError;
    }
    if (section_ == Section::kDone) {
        return Result::kEnd;
    }
    if (!started_) {
        started_ = true;
        if (!magic_read_) {
            std::array<char, 8> magic{};
            in_.read(magic.data(), magic.size());
            if (static_cast<std::size_t>(in_.gcount()) != magic.size() ||
                std::string_view{magic.data(), magic.size()} != kMcapMagic) {
                Fail("not an MCAP file of format version 0 (no magic at byte 0)");
                return Result::kError;
            }
        }
        // The magic counts towards the offset and the CRC, whether it was read here or by the
        // caller.
        offset_ = kMcapMagic.size();
        crc_ = Crc32(0U, kMcapMagic.data(), kMcapMagic.size());
        std::uint8_t opcode = 0U;
        if (!ReadRecord(opcode)) {
            return Result::kError;
        }
        if (opcode != static_cast<std::uint8_t>(McapOpcode::kHeader)) {
            Fail("the first record is a " + std::string{NameOf(opcode)} + " record" +
                 At(record_offset_) + ", not the header");
            return Result::kError;
        }
        Fields fields{record_};
        profile_ = fields.String();
        library_ = fields.String();
        if (fields.short_read()) {
            Fail("the header" + At(record_offset_) + " is cut short");
            return Result::kError;
        }
    }
    while (true) {
        bool failed = false;
        if (in_chunk_) {
            const std::string_view rest = std::string_view{chunk_}.substr(chunk_at_);
            // An empty or used-up chunk ends here, and reading goes on with the next top-level
            // record.
            if (rest.empty()) {
                in_chunk_ = false;
                continue;
            }
            Fields fields{rest};
            const auto opcode = fields.Le<std::uint8_t>();
            const auto length = fields.Le<std::uint64_t>();
            const std::string_view content = fields.Bytes(length);
            if (fields.short_read()) {
                Fail("the chunk" + At(record_offset_) + " ends inside its record at offset " +
                     std::to_string(chunk_at_) + ": it is malformed");
                return Result::kError;
            }
            // Moved on before Take, so that the next call starts at the following record.
            // record_offset_ stays that of the chunk, which is the position that errors about its
            // inner records give.
            chunk_at_ += kRecordHeader + static_cast<std::size_t>(length);
            if (Take(opcode, content, message, failed)) {
                return Result::kMessage;
            }
            if (failed) {
                return Result::kError;
            }
            continue;
        }
        // The CRC in the data end covers what lies before that record, but ReadRecord adds the
        // record to crc_ as well, so the earlier value is saved.
        const std::uint32_t crc_before = crc_;
        std::uint8_t opcode = 0U;
        if (!ReadRecord(opcode)) {
            return Result::kError;
        }
        const auto op = static_cast<McapOpcode>(opcode);
        if (op == McapOpcode::kHeader) {
            Fail("a second header" + At(record_offset_));
            return Result::kError;
        }
        if (section_ == Section::kData) {
            if (op == McapOpcode::kDataEnd) {
                Fields fields{record_};
                const auto expected = fields.Le<std::uint32_t>();
                if (expected != 0U && expected != crc_before) {
                    Fail("the data section fails the CRC check of its data end" +
                         At(record_offset_) + ": the file is corrupt");
                    return Result::kError;
                }
                section_ = Section::kSummary;
                // The summary has a CRC of its own, which starts right behind the data end.
                crc_ = 0U;
                continue;
            }
            // OpenChunk returns no message itself: it sets in_chunk_, and the next round of the
            // loop reads from chunk_.
            if (op == McapOpcode::kChunk) {
                if (!OpenChunk()) {
                    return Result::kError;
                }
                continue;
            }
            if (op == McapOpcode::kFooter) {
                // A file without a data end: its data section is all it has.
                section_ = Section::kSummary;
            }
        }
        if (op == McapOpcode::kFooter) {
            Fields fields{record_};
            fields.Le<std::uint64_t>();
            fields.Le<std::uint64_t>();
            const auto expected = fields.Le<std::uint32_t>();
            if (fields.short_read()) {
                Fail("the footer" + At(record_offset_) + " is cut short");
                return Result::kError;
            }
            // ReadRecord stopped crc_ short of the footer's own CRC field, which makes the two
            // comparable. Again, 0 means that none was stored.
            if (expected != 0U && expected != crc_) {
                Fail("the summary fails the CRC check of its footer" + At(record_offset_) +
                     ": the file is corrupt");
                return Result::kError;
            }
            // The magic closes the file as well as opening it. offset_ stands right behind the
            // footer here, and bytes after the closing magic are not read.
            std::array<char, 8> magic{};
            in_.read(magic.data(), magic.size());
            const auto got = static_cast<std::size_t>(in_.gcount());
            if (got != magic.size()) {
                Fail("the file ends" + At(offset_ + got) +
                     " without the closing magic after its footer: it was cut short");
                return Result::kError;
            }
            if (std::string_view{magic.data(), magic.size()} != kMcapMagic) {
                Fail("the footer" + At(record_offset_) +
                     " is not followed by the closing magic but by other bytes" + At(offset_));
                return Result::kError;
            }
            section_ = Section::kDone;
            return Result::kEnd;
        }
        // The section test comes first: records of the summary are read for the CRC but not taken,
        // so channels repeated there leave channels_ alone.
        if (section_ == Section::kData && Take(opcode, record_, message, failed)) {
            return Result::kMessage;
        }
        if (failed) {
            return Result::kError;
        }
    }
}

}  // namespace fsrl::tool
