// The radar's publications in and out of a recording, whatever its format:
// a capture (capture.h), a candump log of the groups' CAN FD frames
// (candump.h, with a CanFrameMap) or, for reading, an MCAP recording of a
// session (mcap_publications.h).
//
// OpenPublications tells the format by the content: a log starts with '(',
// the time of its first frame, an MCAP file with its magic. From a log, the
// frames that carry a group of the map become its publications: the group's
// bytes, the padding beyond them dropped; a frame shorter than its group
// gives a shorter publication (a short delivery). Frames with identifiers
// that are not in the map, and remote and error frames, carry no group and
// are counted, not passed on.
//
// Sources and writers are single-threaded values that borrow their stream.
#ifndef FSRL_TOOL_PUBLICATION_IO_H
#define FSRL_TOOL_PUBLICATION_IO_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "fsrl/tool/can_frames.h"
#include "fsrl/tool/capture.h"

namespace fsrl::tool {

enum class RecordingFormat : std::uint8_t { kCapture, kCandump, kMcap };

// What a candump log held beside the publications.
struct CanLogCounts {
    std::uint64_t frames{0U};           // frame lines read
    std::uint64_t not_in_map{0U};       // data frames with an identifier of no group
    std::uint64_t remote_or_error{0U};  // remote requests and error frames
    std::uint64_t short_frames{0U};     // frames shorter than their group
};

// "N frames, N skipped (identifier not in the frame map), N remote or error
// frames skipped, N shorter than their group", for the summaries.
[[nodiscard]] std::string CanLogText(const CanLogCounts& counts);

class PublicationSource {
  public:
    using Result = CaptureReader::Result;

    virtual ~PublicationSource() = default;
    PublicationSource() = default;
    PublicationSource(const PublicationSource&) = delete;
    PublicationSource& operator=(const PublicationSource&) = delete;

    // The next publication, malformed line or the end, as CaptureReader::Next.
    [[nodiscard]] virtual Result Next(CaptureRecord& record, CaptureError& error) = 0;
    [[nodiscard]] virtual RecordingFormat format() const noexcept = 0;
    // The counts of a candump log so far; nullopt for a capture.
    [[nodiscard]] virtual std::optional<CanLogCounts> can_log() const { return std::nullopt; }
};

// The format of `in` from its first character, which stays unread.
[[nodiscard]] RecordingFormat DetectFormat(std::istream& in);

// `stop`, if given, ends a capture's or log's reading where it cannot
// otherwise stop (see CaptureReader).
[[nodiscard]] std::unique_ptr<PublicationSource> OpenPublications(
    std::istream& in, CanFrameMap frames, const std::atomic<bool>* stop = nullptr);

class PublicationWriter {
  public:
    virtual ~PublicationWriter() = default;
    PublicationWriter() = default;
    PublicationWriter(const PublicationWriter&) = delete;
    PublicationWriter& operator=(const PublicationWriter&) = delete;

    // Writes one publication of group `group`. False, writing nothing, for a
    // negative time or one before the previous publication's, or a payload
    // that the format cannot hold (see the factories).
    [[nodiscard]] virtual bool Write(std::int64_t t_us, std::size_t group,
                                     const std::uint8_t* payload, std::size_t length) = 0;
    // Marks the recording complete, where the format can say so (a capture's
    // closing line). Nothing may be written after it.
    virtual void Finish() {}
    [[nodiscard]] virtual std::size_t written() const noexcept = 0;
};

// A capture: the header at once, then a line per publication of exactly its
// group's length, and the closing line at Finish.
[[nodiscard]] std::unique_ptr<PublicationWriter> MakeCaptureWriter(std::ostream& out);

// A candump log: one CAN FD frame per publication with the map's identifier,
// as if received on `interface`, with the bit rate switch flag, of the
// group's frame length (the bytes beyond the group zero). A publication
// shorter than its group is written as a frame of just its bytes, so that
// reading the log gives the same short publication.
[[nodiscard]] std::unique_ptr<PublicationWriter> MakeCandumpWriter(std::ostream& out,
                                                                   CanFrameMap frames,
                                                                   std::string interface);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_PUBLICATION_IO_H
