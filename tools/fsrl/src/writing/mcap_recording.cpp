// A session as an MCAP file: scene, status, E2E health and publications.
#include "fsrl/tool/mcap_recording.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fsrl/tool/event_output.h"
#include "mcap_json.h"
#include "mcap_schemas.h"
#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"

namespace fsrl::tool {
namespace {

using mcap_json::AppendBase64;
using mcap_json::AppendDouble;
using mcap_json::AppendInteger;
using mcap_json::AppendNumber;
using mcap_json::AppendTime;
using mcap_json::Bits;
using mcap_json::kPointStride;
using mcap_json::PutPoint;
using radar_service::RadarDetection;

// The transform names both frames and the point cloud names the second, so a visualiser can place
// the points in the vehicle only while both messages use the same text.
constexpr std::string_view kFrameVehicle{"vehicle"};
constexpr std::string_view kFrameSensor{"fsrl"};

}  // namespace

// Exact, case-sensitive match; empty text gives nullopt too.
std::optional<McapCompression> ParseMcapCompression(std::string_view text) {
    if (text == "zstd") {
        return McapCompression::kZstd;
    }
    if (text == "none") {
        return McapCompression::kNone;
    }
    return std::nullopt;
}

McapRecorder::McapRecorder(std::ostream& out, const McapRecordingOptions& options,
                           std::function<std::int64_t()> now_us)
    : writer_{out,
              McapWriterOptions{options.compression, options.chunk_size, std::string{kMcapProfile},
                                std::string{"fsrl "} + FSRL_VERSION}},
      now_us_{std::move(now_us)} {
    // A channel refers to its schema by id, so the schema is registered first. All six channels
    // are registered here, before any message, and their ids stay fixed for the session.
    const auto channel = [this](std::string_view topic, std::string_view schema_name,
                                const std::string& schema) {
        return writer_.AddChannel(writer_.AddSchema(schema_name, "jsonschema", schema), topic,
                                  "json");
    };
    detections_ =
        channel("/fsrl/detections", "foxglove.PointCloud", mcap_schemas::PointCloudSchema());
    transform_ =
        channel("/fsrl/transform", "foxglove.FrameTransform", mcap_schemas::FrameTransformSchema());
    status_ = channel("/fsrl/status", "fsrl.RadarStatus", mcap_schemas::StatusSchema());
    e2e_ = channel("/fsrl/e2e", "fsrl.E2eRead", mcap_schemas::E2eSchema());
    loss_ = channel("/fsrl/communication_loss", "fsrl.CommunicationLoss",
                    std::string{mcap_schemas::LossSchema()});
    publications_ = channel(kMcapPublicationsTopic, "fsrl.GroupPublication",
                            std::string{mcap_schemas::PublicationSchema()});
}

// No call of Finish() is added here; the owner ends the file before it lets the recorder go, as
// McapFile::Finish does.
McapRecorder::~McapRecorder() = default;

void McapRecorder::SetClock(std::function<std::int64_t()> now_us) {
    // The events call now_us_ under this same lock, so a clock is never swapped while it runs. For
    // the same reason a clock must not call back into the recorder: the mutex is not recursive.
    const std::lock_guard<std::mutex> lock{mutex_};
    now_us_ = std::move(now_us);
}

void McapRecorder::Write(std::uint16_t channel, std::int64_t t_us, const std::string& json) {
    // Microseconds to nanoseconds: 1500000 becomes 1500000000. A negative time is clamped first,
    // as the unsigned cast would turn it into a huge one. Takes no lock: the caller already holds
    // mutex_.
    writer_.Write(channel, static_cast<std::uint64_t>(t_us < 0 ? 0 : t_us) * 1000U, json);
}

void McapRecorder::OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::lock_guard<std::mutex> lock{mutex_};
    // The range check also protects the GroupName lookup below.
    if (finished_ || group >= radar_sim::kGroupCount) {
        return;
    }
    // The time is taken under the lock, so that the file's order is its
    // time order also when publications and processing calls run on
    // different threads.
    const std::int64_t t_us = now_us_();
    // json_ is a buffer shared by all events to save allocations, so it may be touched only under
    // the lock. The assignment drops the previous message.
    json_ = R"({"group":")";
    json_ += radar_sim::GroupName(group);
    json_ += R"(","length":)";
    AppendInteger(json_, static_cast<std::int64_t>(length));
    json_ += R"(,"bytes":")";
    // Two digits per byte, high half first: 0x3A becomes "3a". With length 0 nothing is read from
    // `bytes` and the text stays empty.
    for (std::size_t i = 0U; i < length; ++i) {
        json_ += kHex[bytes[i] >> 4U];
        json_ += kHex[bytes[i] & 15U];
    }
    json_ += "\"}";
    Write(publications_, t_us, json_);
}

void McapRecorder::OnDetections(const radar_service::CornerRadarDetections& detections) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (finished_) {
        return;
    }
    const std::int64_t t_us = now_us_();
    const auto& mounting = detections.info().mounting_information();
    const std::array<float, 3> pose{mounting.x_offset(), mounting.y_offset(),
                                    mounting.phi_offset()};
    // Compared bit for bit, so that a NaN offset is sent once, not every scan.
    const std::array<std::uint32_t, 3> bits{Bits(pose[0]), Bits(pose[1]), Bits(pose[2])};
    // The first scan finds no stored mounting and so sends a transform. It is written before the
    // scan's point cloud, with the same time. Since bits are compared, a change from 0.0 to -0.0
    // also counts as a new mounting.
    if (!mounting_ || *mounting_ != bits) {
        mounting_ = bits;
        // A turn by phi about the z axis is the quaternion (0, 0, sin(phi/2), cos(phi/2)). For phi
        // = 1.5708 (90 degrees) z and w are both 0.7071.
        const double half_yaw = static_cast<double>(pose[2]) / 2.0;
        json_ = R"({"timestamp":)";
        AppendTime(json_, t_us);
        json_ += R"(,"parent_frame_id":")";
        json_ += kFrameVehicle;
        json_ += R"(","child_frame_id":")";
        json_ += kFrameSensor;
        json_ += R"(","translation":{"x":)";
        AppendNumber(json_, pose[0]);
        json_ += R"(,"y":)";
        AppendNumber(json_, pose[1]);
        json_ += R"(,"z":0.0},"rotation":{"x":0.0,"y":0.0,"z":)";
        AppendDouble(json_, std::sin(half_yaw));
        json_ += R"(,"w":)";
        AppendDouble(json_, std::cos(half_yaw));
        json_ += "}}";
        Write(transform_, t_us, json_);
    }

    // The raw bytes of all points are collected first and encoded in one go. A point's 26 bytes
    // are no multiple of three, so encoding point by point would leave padding inside the text. A
    // scan without populated detections still gets its message, with empty data.
    std::string points;
    for (const RadarDetection& d : detections.detections()) {
        if (IsPopulated(d)) {
            PutPoint(points, d);
        }
    }
    json_ = R"({"timestamp":)";
    AppendTime(json_, t_us);
    json_ += R"(,"frame_id":")";
    json_ += kFrameSensor;
    // The pose is the identity because the mounting travels in the transform. Field type 7 is
    // float32 and type 1 is uint8, as PutPoint writes them.
    json_ += R"(","pose":{"position":{"x":0,"y":0,"z":0},"orientation":{"x":0,"y":0,"z":0,"w":1}},)"
             R"("point_stride":26,"fields":[{"name":"x","offset":0,"type":7},)"
             R"({"name":"y","offset":4,"type":7},{"name":"z","offset":8,"type":7},)"
             R"({"name":"range_rate","offset":12,"type":7},{"name":"snr","offset":16,"type":7},)"
             R"({"name":"rcs","offset":20,"type":7},{"name":"mode","offset":24,"type":1},)"
             R"({"name":"quality","offset":25,"type":1}],"data":")";
    // Guards the stride only: a changed field order in PutPoint needs the names and offsets above
    // changed by hand.
    static_assert(kPointStride == 26U, "the stride in the text above");
    AppendBase64(json_, points);
    json_ += "\"}";
    Write(detections_, t_us, json_);
}

void McapRecorder::OnStatus(const radar_service::RadarStatus& status) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (finished_) {
        return;
    }
    const std::int64_t t_us = now_us_();
    // AppendStatusJson appends, so the previous message has to go first.
    json_.clear();
    AppendStatusJson(json_, t_us, status);
    Write(status_, t_us, json_);

    // loss_start_ is both the "in a loss" state and its start time, so only changes are written
    // and repeated faulty statuses add nothing. Lost at 2000000 and back at 2350000 gives a start
    // message, then an end message with duration_us 350000.
    const bool lost = status.fault_reason().is_communication_faulty();
    if (lost && !loss_start_) {
        loss_start_ = t_us;
        json_ = R"({"t_us":)";
        AppendInteger(json_, t_us);
        json_ += R"(,"lost":true,"start_us":)";
        AppendInteger(json_, t_us);
        json_ += '}';
        Write(loss_, t_us, json_);
    } else if (!lost && loss_start_) {
        json_ = R"({"t_us":)";
        AppendInteger(json_, t_us);
        json_ += R"(,"lost":false,"start_us":)";
        AppendInteger(json_, *loss_start_);
        json_ += R"(,"end_us":)";
        AppendInteger(json_, t_us);
        json_ += R"(,"duration_us":)";
        // The start time is read here for the last time; the reset below must stay after it, and
        // lets the next faulty status open a new period.
        AppendInteger(json_, t_us - *loss_start_);
        json_ += '}';
        loss_start_.reset();
        Write(loss_, t_us, json_);
    }
}

void McapRecorder::OnCheck(const GroupCheck& check) {
    if (check.group >= radar_sim::kGroupCount) {
        return;
    }
    const std::lock_guard<std::mutex> lock{mutex_};
    if (!finished_) {
        // Verdicts are only collected here; OnProcessingCall writes them. The copy drops the
        // pointer to the payload, so nothing stored refers to the caller's bytes.
        GroupCheck kept = check;
        kept.payload = nullptr;  // not kept beyond the check
        kept.length = 0U;
        call_checks_.push_back(kept);
    }
}

// The result of the call is ignored, so the verdicts of a failed call are recorded as well.
void McapRecorder::OnProcessingCall(bool /*succeeded*/) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (finished_) {
        // Checks collected before Finish() may still be waiting; they are dropped, since the file
        // has ended.
        call_checks_.clear();
        return;
    }
    // Read once, so that all verdicts of one call carry the same time.
    const std::int64_t t_us = now_us_();
    for (const GroupCheck& check : call_checks_) {
        json_ = R"({"t_us":)";
        AppendInteger(json_, t_us);
        json_ += R"(,"group":")";
        json_ += radar_sim::GroupName(check.group);
        json_ += R"(","index":)";
        AppendInteger(json_, static_cast<std::int64_t>(check.group));
        json_ +=
            check.accepted() ? R"(,"accepted":true,"code":")" : R"(,"accepted":false,"code":")";
        json_ += orx::afw::core::ToString(check.code);
        json_ += R"(","extended":")";
        json_ += orx::afw::core::ToString(check.extended);
        json_ += "\"}";
        Write(e2e_, t_us, json_);
    }
    // Without this the next call would write these verdicts again.
    call_checks_.clear();
}

bool McapRecorder::Finish() {
    const std::lock_guard<std::mutex> lock{mutex_};
    // Set under the lock before the writer ends the file, so an event waiting on another thread
    // sees it and writes nothing after the footer.
    finished_ = true;
    return writer_.Finish();
}

// Only stores its arguments; the file is not touched before Open().
McapFile::McapFile(std::string path, McapCompression compression,
                   std::function<std::int64_t()> now_us)
    : path_{std::move(path)}, compression_{compression}, now_us_{std::move(now_us)} {}

bool McapFile::Open(std::ostream& errors) {
    // No path is a success without a recording: recorder() stays null, and callers must check for
    // that.
    if (path_.empty()) {
        return true;
    }
    // An existing file of that name is emptied. Binary mode keeps the platform from translating
    // line ends inside the data.
    file_ = std::make_unique<std::ofstream>(path_, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        errors << "fsrl: cannot create the MCAP recording '" << path_
               << "': " << std::strerror(errno) << '\n';
        file_.reset();
        return false;
    }
    McapRecordingOptions options;
    options.compression = compression_;
    // The recorder borrows *file_, so the stream must outlive it. The members' order ensures that
    // on destruction: recorder_ is declared after file_ and goes first. The chunk size stays at
    // its default.
    recorder_ = std::make_unique<McapRecorder>(*file_, options, now_us_);
    return true;
}

bool McapFile::Finish(std::ostream& errors) {
    // Nothing to end: no path, a failed Open(), or a recording already finished.
    if (!recorder_) {
        return true;
    }
    bool written = recorder_->Finish();
    // The recorder goes before its stream is closed, because it holds a reference to it.
    recorder_.reset();
    file_->close();
    // Buffered bytes may reach the file only at close(), so the stream is checked after it; a full
    // disk can show up this late.
    written = written && !file_->fail();
    if (!written) {
        errors << "fsrl: writing the MCAP recording '" << path_ << "' failed\n";
    }
    return written;
}

}  // namespace fsrl::tool
