// Publications from and to captures and candump logs.
#include "fsrl/tool/publication_io.h"

#include <algorithm>
#include <utility>

#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/candump.h"
#include "fsrl/tool/mcap_publications.h"

namespace fsrl::tool {
namespace {

// Passes captures through unchanged, since the reader already yields records in the form callers
// want.
class CaptureSource final : public PublicationSource {
  public:
    CaptureSource(std::istream& in, const std::atomic<bool>* stop) : reader_{in, stop} {}

    Result Next(CaptureRecord& record, CaptureError& error) override {
        return reader_.Next(record, error);
    }
    [[nodiscard]] RecordingFormat format() const noexcept override {
        return RecordingFormat::kCapture;
    }

  private:
    CaptureReader reader_;
};

// Takes no stop flag, unlike the other two sources.
class McapSource final : public PublicationSource {
  public:
    explicit McapSource(std::istream& in) : publications_{in} {}

    Result Next(CaptureRecord& record, CaptureError& error) override {
        return publications_.Next(record, error);
    }
    [[nodiscard]] RecordingFormat format() const noexcept override {
        return RecordingFormat::kMcap;
    }

  private:
    McapPublications publications_;
};

// Turns logged CAN frames into group records by means of the frame map, counting what it skips or
// finds short.
class CandumpSource final : public PublicationSource {
  public:
    CandumpSource(std::istream& in, CanFrameMap frames, const std::atomic<bool>* stop)
        : reader_{in, stop}, frames_{std::move(frames)} {}

    // Reads on until a frame belongs to a group, so one call may consume many lines. The record is
    // left untouched until such a frame is found.
    Result Next(CaptureRecord& record, CaptureError& error) override {
        while (true) {
            const Result result = reader_.Next(frame_, error);
            // The end of input and errors go to the caller as they are and are not counted as
            // frames.
            if (result != Result::kRecord) {
                return result;
            }
            ++counts_.frames;
            // Checked before the lookup, so a remote frame with a mapped identifier is not taken
            // for a publication.
            if (frame_.kind == CanFrameKind::kRemote || frame_.kind == CanFrameKind::kError) {
                ++counts_.remote_or_error;
                continue;
            }
            // The extended flag is part of the key, as a standard and an extended identifier can
            // have the same number.
            const CanFrame* const frame = frames_.FindById(frame_.id, frame_.extended);
            if (frame == nullptr) {
                ++counts_.not_in_map;
                continue;
            }
            // The map lists its frames in group index order.
            record.group = static_cast<std::size_t>(frame - frames_.frames().data());
            // Bytes beyond the group are padding and are cut: a 64-byte frame for a 50-byte group
            // gives 50. A 40-byte frame gives 40, is counted as short and is still returned.
            const std::size_t length = std::min(frame_.length, frame->group_length);
            if (length < frame->group_length) {
                ++counts_.short_frames;
            }
            record.payload.assign(frame_.data.begin(),
                                  frame_.data.begin() + static_cast<std::ptrdiff_t>(length));
            record.t_us = frame_.t_us;
            record.line = frame_.line;
            return Result::kRecord;
        }
    }
    [[nodiscard]] RecordingFormat format() const noexcept override {
        return RecordingFormat::kCandump;
    }
    [[nodiscard]] std::optional<CanLogCounts> can_log() const override { return counts_; }

  private:
    CandumpReader reader_;
    CanFrameMap frames_;
    CandumpFrame frame_;
    CanLogCounts counts_;
};

class CaptureOut final : public PublicationWriter {
  public:
    explicit CaptureOut(std::ostream& out) : writer_{out} {}

    bool Write(std::int64_t t_us, std::size_t group, const std::uint8_t* payload,
               std::size_t length) override {
        // The index is tested first because the length lookup depends on it. Unlike CandumpOut,
        // this writer refuses a payload shorter than its group.
        if (group >= radar_sim::kGroupCount || length != radar_sim::GroupPayloadLength(group)) {
            return false;
        }
        return writer_.Write(t_us, radar_sim::GroupName(group), payload, length);
    }
    void Finish() override { writer_.Finish(); }
    [[nodiscard]] std::size_t written() const noexcept override { return writer_.records(); }

  private:
    CaptureWriter writer_;
};

class CandumpOut final : public PublicationWriter {
  public:
    CandumpOut(std::ostream& out, CanFrameMap frames, std::string interface)
        : writer_{out, std::move(interface)}, frames_{std::move(frames)} {}

    bool Write(std::int64_t t_us, std::size_t group, const std::uint8_t* payload,
               std::size_t length) override {
        // Groups are indexes into the map's frames, the same numbering CandumpSource gives out.
        if (group >= frames_.frames().size()) {
            return false;
        }
        const CanFrame& frame = frames_.frames()[group];
        if (length > frame.group_length) {
            return false;
        }
        // A full payload is sent in the map's frame length, a shorter one in its own. With a
        // 50-byte group in a 64-byte frame, 50 bytes give 64 but 40 stay 40; at 64, CandumpSource
        // would read padding as payload and not count the frame as short.
        const std::size_t frame_length = length < frame.group_length ? length : frame.frame_length;
        return writer_.WriteFd(t_us, frame.id, frame.extended, kCanFdBrs, payload, length,
                               frame_length);
    }
    [[nodiscard]] std::size_t written() const noexcept override { return writer_.frames(); }

  private:
    CandumpWriter writer_;
    CanFrameMap frames_;
};

}  // namespace

// The first number is the total. Frames not in the map and remote or error frames gave no record,
// while short ones did: of 10 frames with 2 and 1 skipped, 7 became records, the short ones among
// them.
std::string CanLogText(const CanLogCounts& counts) {
    return std::to_string(counts.frames) + " frames, " + std::to_string(counts.not_in_map) +
           " skipped (identifier not in the frame map), " + std::to_string(counts.remote_or_error) +
           " remote or error frames skipped, " + std::to_string(counts.short_frames) +
           " shorter than their group";
}

RecordingFormat DetectFormat(std::istream& in) {
    if (LooksLikeMcap(in)) {
        return RecordingFormat::kMcap;
    }
    // Peeking consumes nothing, so the chosen reader still sees the first character. A candump log
    // line opens with its time in parentheses; everything else, empty input included, counts as a
    // capture.
    return in.peek() == '(' ? RecordingFormat::kCandump : RecordingFormat::kCapture;
}

// The frame map is used only for a candump log, and the stop flag is not passed on for MCAP.
std::unique_ptr<PublicationSource> OpenPublications(std::istream& in, CanFrameMap frames,
                                                    const std::atomic<bool>* stop) {
    switch (DetectFormat(in)) {
        case RecordingFormat::kMcap:
            return std::make_unique<McapSource>(in);
        case RecordingFormat::kCandump:
            return std::make_unique<CandumpSource>(in, std::move(frames), stop);
        // Leaves the switch for the return below, so that every path returns a source.
        case RecordingFormat::kCapture:
            break;
    }
    return std::make_unique<CaptureSource>(in, stop);
}

std::unique_ptr<PublicationWriter> MakeCaptureWriter(std::ostream& out) {
    return std::make_unique<CaptureOut>(out);
}

std::unique_ptr<PublicationWriter> MakeCandumpWriter(std::ostream& out, CanFrameMap frames,
                                                     std::string interface) {
    return std::make_unique<CandumpOut>(out, std::move(frames), std::move(interface));
}

}  // namespace fsrl::tool
