// A session as an MCAP file: scene, status, E2E health and publications.
#include "fsrl/tool/mcap_recording.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fsrl/tool/event_output.h"
#include "orx/afw/core/error_code.h"
#include "orx/afw/core/signal_property_status.h"

namespace fsrl::tool {
namespace {

using radar_service::RadarDetection;

constexpr std::string_view kFrameVehicle{"vehicle"};
constexpr std::string_view kFrameSensor{"fsrl"};

// The point layout: x, y, z, range rate, SNR, RCS as float32, then mode and
// quality as uint8 (the enumerations' codes).
constexpr std::size_t kPointStride = 26U;

// Foxglove's well-known schemas (the members a visualiser reads).
constexpr std::string_view kTimeSchema =
    R"({"type":"object","properties":{"sec":{"type":"integer","minimum":0},)"
    R"("nsec":{"type":"integer","minimum":0,"maximum":999999999}},"required":["sec","nsec"]})";
constexpr std::string_view kVector3Schema =
    R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
    R"("z":{"type":"number"}},"required":["x","y","z"]})";
constexpr std::string_view kQuaternionSchema =
    R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
    R"("z":{"type":"number"},"w":{"type":"number"}},"required":["x","y","z","w"]})";

std::string PointCloudSchema() {
    return std::string{R"({"title":"foxglove.PointCloud","type":"object","properties":{)"} +
           R"("timestamp":)" + std::string{kTimeSchema} +
           R"(,"frame_id":{"type":"string"},"pose":{"type":"object","properties":{"position":)" +
           std::string{kVector3Schema} + R"(,"orientation":)" + std::string{kQuaternionSchema} +
           R"(},"required":["position","orientation"]},)"
           R"("point_stride":{"type":"integer","minimum":0},)"
           R"("fields":{"type":"array","items":{"type":"object","properties":{)"
           R"("name":{"type":"string"},"offset":{"type":"integer","minimum":0},)"
           R"("type":{"type":"integer","minimum":0,"maximum":8}},)"
           R"("required":["name","offset","type"]}},)"
           R"("data":{"type":"string","contentEncoding":"base64"}},)"
           R"("required":["timestamp","frame_id","pose","point_stride","fields","data"]})";
}

std::string FrameTransformSchema() {
    return std::string{R"({"title":"foxglove.FrameTransform","type":"object","properties":{)"} +
           R"("timestamp":)" + std::string{kTimeSchema} +
           R"(,"parent_frame_id":{"type":"string"},"child_frame_id":{"type":"string"},)"
           R"("translation":)" +
           std::string{kVector3Schema} + R"(,"rotation":)" + std::string{kQuaternionSchema} +
           R"(},"required":["timestamp","parent_frame_id","child_frame_id","translation",)"
           R"("rotation"]})";
}

// An enumeration by name, or by number for a value outside its list, as
// the JSON events print it.
std::string EnumSchema(std::initializer_list<std::string_view> names) {
    std::string schema = R"({"type":"string","anyOf":[{"enum":[)";
    bool first = true;
    for (const std::string_view name : names) {
        schema += first ? "\"" : ",\"";
        schema += name;
        schema += '"';
        first = false;
    }
    schema += R"(]},{"pattern":"^-?[0-9]+$"}]})";
    return schema;
}

std::string StatusSchema() {
    // Floats are null when not finite.
    const std::string number = R"({"type":["number","null"]})";
    const std::string flag = R"({"type":"boolean"})";
    std::string faults = R"({"type":"object","properties":{)";
    const char* const fault_names[] = {"is_communication_faulty", "is_hardware_faulty",
                                       "is_software_faulty",      "is_car_config_faulty",
                                       "is_system_safety_faulty", "is_calibration_faulty"};
    std::string required;
    for (const char* name : fault_names) {
        faults += std::string{required.empty() ? "" : ","} + '"' + name + "\":" + flag;
        required += std::string{required.empty() ? "" : ","} + '"' + name + '"';
    }
    faults += R"(},"required":[)" + required + R"(],"additionalProperties":false})";
    return std::string{R"({"title":"fsrl.RadarStatus","type":"object","properties":{)"} +
           R"("event":{"const":"status"},"schema_version":{"type":"integer","minimum":1},)"
           R"("t_us":{"type":"integer","minimum":0},)"
           R"("scan_id":{"type":"integer","minimum":0,"maximum":255},)"
           R"("azimuth_alignment_error":)" +
           number + R"(,"elevation_alignment_error":)" + number + R"(,"blockage":)" +
           EnumSchema({"kBlockageUnknown", "kFullBlockage", "kNoBlockage"}) +
           R"(,"interference":)" +
           EnumSchema({"kInterferenceUnknown", "kFullInterference", "kNoInterference"}) +
           R"(,"calibration_status":)" + EnumSchema({"kNotStarted", "kNotComplete", "kComplete"}) +
           R"(,"fault_reason":)" + faults + R"(,"is_sensor_status_on":)" + flag +
           R"(,"is_transmission_activated":)" + flag + R"(,"is_system_failing":)" + flag +
           R"(,"is_time_sync_ok":)" + flag + R"(,"flr_temperature":)" + number +
           R"(},"required":["event","t_us","scan_id","azimuth_alignment_error",)"
           R"("elevation_alignment_error","blockage","interference","calibration_status",)"
           R"("fault_reason","is_sensor_status_on","is_transmission_activated",)"
           R"("is_system_failing","is_time_sync_ok","flr_temperature"],)"
           R"("additionalProperties":false})";
}

constexpr std::string_view kE2eSchema =
    R"({"title":"fsrl.E2eRead","type":"object","properties":{)"
    R"("t_us":{"type":"integer","minimum":0},"group":{"type":"string"},)"
    R"("index":{"type":"integer","minimum":0,"maximum":51},"accepted":{"type":"boolean"},)"
    R"("code":{"type":"string"},"extended":{"type":"string"}},)"
    R"("required":["t_us","group","index","accepted","code","extended"],)"
    R"("additionalProperties":false})";

constexpr std::string_view kLossSchema =
    R"({"title":"fsrl.CommunicationLoss","type":"object","properties":{)"
    R"("t_us":{"type":"integer","minimum":0},"lost":{"type":"boolean"},)"
    R"("start_us":{"type":"integer","minimum":0},"end_us":{"type":"integer","minimum":0},)"
    R"("duration_us":{"type":"integer","minimum":0}},"required":["t_us","lost","start_us"],)"
    R"("additionalProperties":false})";

constexpr std::string_view kPublicationSchema =
    R"({"title":"fsrl.GroupPublication","type":"object","properties":{)"
    R"("group":{"type":"string"},"length":{"type":"integer","minimum":0},)"
    R"("bytes":{"type":"string","pattern":"^([0-9a-f]{2})*$"}},)"
    R"("required":["group","length","bytes"],"additionalProperties":false})";

void AppendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), end);
}

// {"sec":S,"nsec":N} of a session time in microseconds (never negative).
void AppendTime(std::string& out, std::int64_t t_us) {
    const std::int64_t t = t_us < 0 ? 0 : t_us;
    out += R"({"sec":)";
    AppendInteger(out, t / 1000000);
    out += R"(,"nsec":)";
    AppendInteger(out, (t % 1000000) * 1000);
    out += '}';
}

// Foxglove's schemas take numbers only: a value that is not finite is sent
// as 0.
void AppendNumber(std::string& out, float value) {
    AppendFloat(out, std::isfinite(value) ? value : 0.0F);
}

void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), end);
}

void AppendBase64(std::string& out, const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0U;
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]));
    };
    for (; i + 3U <= bytes.size(); i += 3U) {
        const std::uint32_t v = (byte(i) << 16U) | (byte(i + 1U) << 8U) | byte(i + 2U);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    if (i + 1U == bytes.size()) {
        const std::uint32_t v = byte(i) << 16U;
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += "==";
    } else if (i + 2U == bytes.size()) {
        const std::uint32_t v = (byte(i) << 16U) | (byte(i + 1U) << 8U);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += '=';
    }
}

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0U;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void PutFloat(std::string& out, float value) {
    const std::uint32_t bits = Bits(value);
    for (unsigned byte = 0U; byte < 4U; ++byte) {
        out += static_cast<char>(static_cast<std::uint8_t>(bits >> (8U * byte)));
    }
}

// The point of a detection in the sensor's frame: x along the boresight,
// y to its left, z up; azimuth counter-clockwise from the boresight.
void PutPoint(std::string& out, const RadarDetection& d) {
    const double range = static_cast<double>(d.range());
    const double azimuth = static_cast<double>(d.azimuth());
    const double elevation = static_cast<double>(d.elevation());
    const double ground = range * std::cos(elevation);
    PutFloat(out, static_cast<float>(ground * std::cos(azimuth)));
    PutFloat(out, static_cast<float>(ground * std::sin(azimuth)));
    PutFloat(out, static_cast<float>(range * std::sin(elevation)));
    PutFloat(out, d.range_rate());
    PutFloat(out, d.snr());
    PutFloat(out, d.rcs());
    out += static_cast<char>(static_cast<std::uint8_t>(d.mode()));
    out += static_cast<char>(static_cast<std::uint8_t>(d.quality_aggregated()));
}

}  // namespace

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
    const auto channel = [this](std::string_view topic, std::string_view schema_name,
                                const std::string& schema) {
        return writer_.AddChannel(writer_.AddSchema(schema_name, "jsonschema", schema), topic,
                                  "json");
    };
    detections_ = channel("/fsrl/detections", "foxglove.PointCloud", PointCloudSchema());
    transform_ = channel("/fsrl/transform", "foxglove.FrameTransform", FrameTransformSchema());
    status_ = channel("/fsrl/status", "fsrl.RadarStatus", StatusSchema());
    e2e_ = channel("/fsrl/e2e", "fsrl.E2eRead", std::string{kE2eSchema});
    loss_ = channel("/fsrl/communication_loss", "fsrl.CommunicationLoss", std::string{kLossSchema});
    publications_ =
        channel(kMcapPublicationsTopic, "fsrl.GroupPublication", std::string{kPublicationSchema});
}

McapRecorder::~McapRecorder() = default;

void McapRecorder::SetClock(std::function<std::int64_t()> now_us) {
    const std::lock_guard<std::mutex> lock{mutex_};
    now_us_ = std::move(now_us);
}

void McapRecorder::Write(std::uint16_t channel, std::int64_t t_us, const std::string& json) {
    writer_.Write(channel, static_cast<std::uint64_t>(t_us < 0 ? 0 : t_us) * 1000U, json);
}

void McapRecorder::OnPublication(std::size_t group, const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::lock_guard<std::mutex> lock{mutex_};
    if (finished_ || group >= radar_sim::kGroupCount) {
        return;
    }
    // The time is taken under the lock, so that the file's order is its
    // time order also when publications and processing calls run on
    // different threads.
    const std::int64_t t_us = now_us_();
    json_ = R"({"group":")";
    json_ += radar_sim::GroupName(group);
    json_ += R"(","length":)";
    AppendInteger(json_, static_cast<std::int64_t>(length));
    json_ += R"(,"bytes":")";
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
    if (!mounting_ || *mounting_ != bits) {
        mounting_ = bits;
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
    json_ += R"(","pose":{"position":{"x":0,"y":0,"z":0},"orientation":{"x":0,"y":0,"z":0,"w":1}},)"
             R"("point_stride":26,"fields":[{"name":"x","offset":0,"type":7},)"
             R"({"name":"y","offset":4,"type":7},{"name":"z","offset":8,"type":7},)"
             R"({"name":"range_rate","offset":12,"type":7},{"name":"snr","offset":16,"type":7},)"
             R"({"name":"rcs","offset":20,"type":7},{"name":"mode","offset":24,"type":1},)"
             R"({"name":"quality","offset":25,"type":1}],"data":")";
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
    json_.clear();
    AppendStatusJson(json_, t_us, status);
    Write(status_, t_us, json_);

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
        GroupCheck kept = check;
        kept.payload = nullptr;  // not kept beyond the check
        kept.length = 0U;
        call_checks_.push_back(kept);
    }
}

void McapRecorder::OnProcessingCall(bool /*succeeded*/) {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (finished_) {
        call_checks_.clear();
        return;
    }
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
    call_checks_.clear();
}

bool McapRecorder::Finish() {
    const std::lock_guard<std::mutex> lock{mutex_};
    finished_ = true;
    return writer_.Finish();
}

McapFile::McapFile(std::string path, McapCompression compression,
                   std::function<std::int64_t()> now_us)
    : path_{std::move(path)}, compression_{compression}, now_us_{std::move(now_us)} {}

bool McapFile::Open(std::ostream& errors) {
    if (path_.empty()) {
        return true;
    }
    file_ = std::make_unique<std::ofstream>(path_, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        errors << "fsrl: cannot create the MCAP recording '" << path_
               << "': " << std::strerror(errno) << '\n';
        file_.reset();
        return false;
    }
    McapRecordingOptions options;
    options.compression = compression_;
    recorder_ = std::make_unique<McapRecorder>(*file_, options, now_us_);
    return true;
}

bool McapFile::Finish(std::ostream& errors) {
    if (!recorder_) {
        return true;
    }
    bool written = recorder_->Finish();
    recorder_.reset();
    file_->close();
    written = written && !file_->fail();
    if (!written) {
        errors << "fsrl: writing the MCAP recording '" << path_ << "' failed\n";
    }
    return written;
}

}  // namespace fsrl::tool
