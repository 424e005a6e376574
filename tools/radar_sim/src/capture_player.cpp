// CapturePlayer: the publications of a recording, one burst each.
#include <utility>

#include "fsrl/radar_sim/radar_feed.h"
#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/can_frames.h"
#include "fsrl/tool/publication_io.h"

namespace fsrl::radar_sim {
namespace {

tool::CanFrameMap FrameMap(const std::string& path) {
    return path.empty() ? tool::CanFrameMap::Default() : tool::CanFrameMap::Load(path);
}

}  // namespace

struct CapturePlayer::Reader {
    Reader(std::istream& in, std::string label_, const std::string& frame_map_path)
        : source{tool::OpenPublications(in, FrameMap(frame_map_path))}, label{std::move(label_)} {}

    [[nodiscard]] std::string Located(std::size_t line, const std::string& message) const {
        return label + ":" + std::to_string(line) + ": " + message;
    }

    std::unique_ptr<tool::PublicationSource> source;
    const std::string label;
    tool::CaptureRecord record;
    bool pending{false};  // `record` is read and not yet published
    std::int64_t first_t_us{-1};
    std::string warning;
};

CapturePlayer::CapturePlayer(std::istream& recording, std::string label,
                             const std::string& frame_map_path)
    : reader_{std::make_unique<Reader>(recording, std::move(label), frame_map_path)} {}

CapturePlayer::~CapturePlayer() {
    Stop();
}

const std::string& CapturePlayer::warning() const noexcept {
    return reader_->warning;
}

bool CapturePlayer::NextBurst(std::chrono::microseconds& at, std::string& error) {
    Reader& r = *reader_;
    if (!r.pending) {
        tool::CaptureError problem;
        const tool::PublicationSource::Result result = r.source->Next(r.record, problem);
        if (result == tool::PublicationSource::Result::kEnd) {
            return false;
        }
        if (result != tool::PublicationSource::Result::kRecord) {
            const bool unfinished = result == tool::PublicationSource::Result::kError &&
                                    problem.kind == tool::CaptureError::Kind::kUnfinished;
            (unfinished ? r.warning : error) = r.Located(problem.line, problem.message);
            return false;
        }
        r.pending = true;
        if (r.first_t_us < 0) {
            r.first_t_us = r.record.t_us;
        }
    }
    at = std::chrono::microseconds{r.record.t_us - r.first_t_us};
    return true;
}

std::string CapturePlayer::PublishBurst() {
    Reader& r = *reader_;
    r.pending = false;
    if (Publish(r.record.group, r.record.payload.data(), r.record.payload.size()).IsError()) {
        return r.Located(r.record.line,
                         "the signal bus refuses the " + std::to_string(r.record.payload.size()) +
                             " bytes of group " + std::string{GroupName(r.record.group)});
    }
    return {};
}

}  // namespace fsrl::radar_sim
