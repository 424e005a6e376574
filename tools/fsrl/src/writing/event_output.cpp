// JSON lines and table rows of published scans and statuses.
#include "fsrl/tool/event_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace fsrl::tool {
namespace {

using radar_service::CornerRadarDetections;
using radar_service::RadarDetection;
using radar_service::RadarStatus;

template <typename E, std::size_t N>
std::string NameOf(E value, const std::array<std::string_view, N>& names) {
    const auto index = static_cast<std::underlying_type_t<E>>(value);
    if (index >= 0 && static_cast<std::size_t>(index) < N) {
        return std::string{names[static_cast<std::size_t>(index)]};
    }
    return std::to_string(index);
}

constexpr std::array<std::string_view, 4> kModeNames{"kShortRange", "kNearRange", "kMidRange",
                                                     "kLongRange"};
constexpr std::array<std::string_view, 4> kQualityNames{"kLow", "kMid", "kHigh", "kUnknown"};
constexpr std::array<std::string_view, 3> kCalibrationNames{"kNotStarted", "kNotComplete",
                                                            "kComplete"};
constexpr std::array<std::string_view, 3> kBlockageNames{"kBlockageUnknown", "kFullBlockage",
                                                         "kNoBlockage"};
constexpr std::array<std::string_view, 3> kInterferenceNames{
    "kInterferenceUnknown", "kFullInterference", "kNoInterference"};

// The widest text of one value: a float ("-1.17549435e-38", or "null"), a
// 64-bit integer, or a quoted enumerator name or number.
constexpr std::size_t kMaxValueText = 24U;

// Writes JSON text at a position the caller has made room for: every call
// writes at most its literal's length or kMaxValueText.
class JsonCursor {
  public:
    explicit JsonCursor(char* at) noexcept : at_{at} {}

    [[nodiscard]] char* at() const noexcept { return at_; }

    // Key texts and punctuation, written as they are.
    void Text(std::string_view text) noexcept {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void Integer(std::int64_t value) noexcept {
        at_ = std::to_chars(at_, at_ + kMaxValueText, value).ptr;
    }
    void Bool(bool value) noexcept { Text(value ? std::string_view{"true"} : "false"); }
    // The shortest text that reads back as the same float, with ".0" when it
    // would read as an integer; "null" when not finite.
    void Float(float value) noexcept {
        if (!std::isfinite(value)) {
            Text("null");
            return;
        }
        char* const first = at_;
        at_ = std::to_chars(at_, at_ + kMaxValueText, value).ptr;
        if (std::find_if(first, at_, [](char c) { return c == '.' || c == 'e'; }) == at_) {
            Text(".0");
        }
    }
    // An enumerator's name in quotes; its number for a value outside the list.
    template <typename E, std::size_t N>
    void Name(E value, const std::array<std::string_view, N>& names) noexcept {
        const auto index = static_cast<std::underlying_type_t<E>>(value);
        *at_++ = '"';
        if (index >= 0 && static_cast<std::size_t>(index) < N) {
            Text(names[static_cast<std::size_t>(index)]);
        } else {
            Integer(static_cast<std::int64_t>(index));
        }
        *at_++ = '"';
    }

  private:
    char* at_;
};

// Room for the key texts of one object and its values.
template <std::size_t Values>
constexpr std::size_t Room(std::size_t key_text) noexcept {
    return key_text + Values * (kMaxValueText + 2U);
}

constexpr std::size_t kDetectionRoom = Room<9U>(128U);

void WriteDetection(JsonCursor& out, const RadarDetection& d) noexcept {
    out.Text("{\"snr\":");
    out.Float(d.snr());
    out.Text(",\"rcs\":");
    out.Float(d.rcs());
    out.Text(",\"azimuth\":");
    out.Float(d.azimuth());
    out.Text(",\"elevation\":");
    out.Float(d.elevation());
    out.Text(",\"range\":");
    out.Float(d.range());
    out.Text(",\"range_rate\":");
    out.Float(d.range_rate());
    out.Text(",\"is_dynamic\":");
    out.Bool(d.is_dynamic());
    out.Text(",\"mode\":");
    out.Name(d.mode(), kModeNames);
    out.Text(",\"quality_aggregated\":");
    out.Name(d.quality_aggregated(), kQualityNames);
    out.Text("}");
}

// Makes room for `room` characters at the end of `out` and returns where
// they begin; Done() cuts off what was not written.
char* Reserve(std::string& out, std::size_t room) {
    const std::size_t start = out.size();
    out.resize(start + room);
    return out.data() + start;
}
void Done(std::string& out, const JsonCursor& cursor) {
    out.resize(static_cast<std::size_t>(cursor.at() - out.data()));
}

// Seconds with three decimals, from whole microseconds (no floating point).
void AppendSeconds(std::string& out, std::int64_t t_us) {
    const bool negative = t_us < 0;
    const std::int64_t ms = (negative ? -t_us : t_us) / 1000;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%s%lld.%03lld", negative ? "-" : "",
                  static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
    out += text.data();
}

}  // namespace

bool IsPopulated(const RadarDetection& detection) noexcept {
    return detection.quality_aggregated() != radar_service::QualityAggregated::kUnknown;
}

std::string ToString(radar_service::Mode value) {
    return NameOf(value, kModeNames);
}
std::string ToString(radar_service::QualityAggregated value) {
    return NameOf(value, kQualityNames);
}
std::string ToString(radar_service::CalibrationStatus value) {
    return NameOf(value, kCalibrationNames);
}
std::string ToString(radar_service::SensorBlockage value) {
    return NameOf(value, kBlockageNames);
}
std::string ToString(radar_service::Interference value) {
    return NameOf(value, kInterferenceNames);
}

void AppendFloat(std::string& out, float value) {
    JsonCursor cursor{Reserve(out, kMaxValueText + 2U)};
    cursor.Float(value);
    Done(out, cursor);
}

void AppendDetectionsJson(std::string& out, std::int64_t t_us,
                          const CornerRadarDetections& detections) {
    const auto& info = detections.info();
    const auto& stamps = info.time_stamps();
    const auto& mounting = info.mounting_information();
    const auto& list = detections.detections();
    JsonCursor cursor{Reserve(out, Room<10U>(320U) + list.size() * (kDetectionRoom + 1U))};
    cursor.Text("{\"event\":\"detections\",\"schema_version\":");
    cursor.Integer(kEventSchemaVersion);
    cursor.Text(",\"t_us\":");
    cursor.Integer(t_us);
    cursor.Text(",\"info\":{\"time_stamps\":{\"short_range\":");
    cursor.Integer(stamps.short_range());
    cursor.Text(",\"near_range\":");
    cursor.Integer(stamps.near_range());
    cursor.Text(",\"mid_range\":");
    cursor.Integer(stamps.mid_range());
    cursor.Text(",\"long_range\":");
    cursor.Integer(stamps.long_range());
    cursor.Text("},\"scan_id\":");
    cursor.Integer(static_cast<std::int64_t>(info.scan_id()));
    cursor.Text(",\"is_valid\":");
    cursor.Bool(info.is_valid());
    cursor.Text(",\"mounting_information\":{\"x_offset\":");
    cursor.Float(mounting.x_offset());
    cursor.Text(",\"y_offset\":");
    cursor.Float(mounting.y_offset());
    cursor.Text(",\"phi_offset\":");
    cursor.Float(mounting.phi_offset());
    cursor.Text("}},\"detections\":[");
    bool first = true;
    for (const RadarDetection& d : list) {
        if (!first) {
            cursor.Text(",");
        }
        first = false;
        WriteDetection(cursor, d);
    }
    cursor.Text("]}");
    Done(out, cursor);
}

void AppendStatusJson(std::string& out, std::int64_t t_us, const RadarStatus& status) {
    const auto& fault = status.fault_reason();
    JsonCursor cursor{Reserve(out, Room<20U>(640U))};
    cursor.Text("{\"event\":\"status\",\"schema_version\":");
    cursor.Integer(kEventSchemaVersion);
    cursor.Text(",\"t_us\":");
    cursor.Integer(t_us);
    cursor.Text(",\"scan_id\":");
    cursor.Integer(static_cast<std::int64_t>(status.scan_id()));
    cursor.Text(",\"azimuth_alignment_error\":");
    cursor.Float(status.azimuth_alignment_error());
    cursor.Text(",\"elevation_alignment_error\":");
    cursor.Float(status.elevation_alignment_error());
    cursor.Text(",\"blockage\":");
    cursor.Name(status.blockage(), kBlockageNames);
    cursor.Text(",\"interference\":");
    cursor.Name(status.interference(), kInterferenceNames);
    cursor.Text(",\"calibration_status\":");
    cursor.Name(status.calibration_status(), kCalibrationNames);
    cursor.Text(",\"fault_reason\":{\"is_communication_faulty\":");
    cursor.Bool(fault.is_communication_faulty());
    cursor.Text(",\"is_hardware_faulty\":");
    cursor.Bool(fault.is_hardware_faulty());
    cursor.Text(",\"is_software_faulty\":");
    cursor.Bool(fault.is_software_faulty());
    cursor.Text(",\"is_car_config_faulty\":");
    cursor.Bool(fault.is_car_config_faulty());
    cursor.Text(",\"is_system_safety_faulty\":");
    cursor.Bool(fault.is_system_safety_faulty());
    cursor.Text(",\"is_calibration_faulty\":");
    cursor.Bool(fault.is_calibration_faulty());
    cursor.Text("},\"is_sensor_status_on\":");
    cursor.Bool(status.is_sensor_status_on());
    cursor.Text(",\"is_transmission_activated\":");
    cursor.Bool(status.is_transmission_activated());
    cursor.Text(",\"is_system_failing\":");
    cursor.Bool(status.is_system_failing());
    cursor.Text(",\"is_time_sync_ok\":");
    cursor.Bool(status.is_time_sync_ok());
    cursor.Text(",\"flr_temperature\":");
    cursor.Float(status.flr_temperature());
    cursor.Text("}");
    Done(out, cursor);
}

namespace {

using radar_service::CalibrationStatus;
using radar_service::Interference;
using radar_service::SensorBlockage;

// The status flags in the order they are shown, with what each one means.
struct StatusFlag {
    const char* word;
    const char* meaning;
    bool (*is_set)(const RadarStatus& status);
};
constexpr StatusFlag kStatusFlags[] = {
    {"comm", "communication faulty (reported by the radar, or the radar not heard)",
     [](const RadarStatus& s) { return s.fault_reason().is_communication_faulty(); }},
    {"hw", "hardware faulty",
     [](const RadarStatus& s) { return s.fault_reason().is_hardware_faulty(); }},
    {"sw", "software faulty",
     [](const RadarStatus& s) { return s.fault_reason().is_software_faulty(); }},
    {"carcfg", "car configuration faulty",
     [](const RadarStatus& s) { return s.fault_reason().is_car_config_faulty(); }},
    {"safety", "system safety faulty",
     [](const RadarStatus& s) { return s.fault_reason().is_system_safety_faulty(); }},
    {"calfault", "calibration faulty (the calibration result is not OK)",
     [](const RadarStatus& s) { return s.fault_reason().is_calibration_faulty(); }},
    {"blocked", "the sensor is fully blocked",
     [](const RadarStatus& s) { return s.blockage() == SensorBlockage::kFullBlockage; }},
    {"blockage?", "the blockage is unknown",
     [](const RadarStatus& s) {
         return s.blockage() != SensorBlockage::kFullBlockage &&
                s.blockage() != SensorBlockage::kNoBlockage;
     }},
    {"interference", "full interference",
     [](const RadarStatus& s) { return s.interference() == Interference::kFullInterference; }},
    {"interference?", "the interference is unknown",
     [](const RadarStatus& s) {
         return s.interference() != Interference::kFullInterference &&
                s.interference() != Interference::kNoInterference;
     }},
    {"uncalibrated", "the calibration is not complete (not started or ongoing)",
     [](const RadarStatus& s) { return s.calibration_status() != CalibrationStatus::kComplete; }},
    {"off", "the sensor status is off",
     [](const RadarStatus& s) { return !s.is_sensor_status_on(); }},
    {"no-tx", "transmission is not activated",
     [](const RadarStatus& s) { return !s.is_transmission_activated(); }},
    {"failing", "the system is failing",
     [](const RadarStatus& s) { return s.is_system_failing(); }},
    {"no-sync", "the time synchronisation is not OK",
     [](const RadarStatus& s) { return !s.is_time_sync_ok(); }},
};

constexpr const char* kNoStatusYet = "-";

// The table's columns. Every row, the header included, is laid out by the
// same widths, so the titles stand over their values.
struct Column {
    const char* title;
    std::size_t width;  // 0: the last column, as wide as its text
};
constexpr Column kColumns[] = {
    {"time [s]", 12U},        {"scan", 4U},   {"detections", 10U}, {"moving [m]", 10U},
    {"sensor az [deg]", 15U}, {"status", 0U},
};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr const char* kColumnGap = "  ";

// One row: cells right-aligned to their column's width, the last one as it is.
void AppendRow(std::string& out, const std::array<std::string, kColumnCount>& cells) {
    for (std::size_t i = 0U; i < kColumnCount; ++i) {
        if (i != 0U) {
            out += kColumnGap;
        }
        if (cells[i].size() < kColumns[i].width) {
            out.append(kColumns[i].width - cells[i].size(), ' ');
        }
        out += cells[i];
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
}

std::string Fixed(double value, int decimals) {
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

}  // namespace

std::string StatusFlags(const RadarStatus& status) {
    std::string text;
    for (const StatusFlag& flag : kStatusFlags) {
        if (flag.is_set(status)) {
            if (!text.empty()) {
                text += ',';
            }
            text += flag.word;
        }
    }
    return text.empty() ? "ok" : text;
}

std::string TableLegend() {
    std::string text =
        "Table columns: time [s] is the capture (or run) time of the processing call that\n"
        "published the row; scan the scan id; detections the populated detections of the 200;\n"
        "moving [m] the range of the nearest moving detection and sensor az [deg] its azimuth\n"
        "in the sensor's frame, counter-clockwise (to the left) from the boresight, the\n"
        "decoded value taken as radians; status the flags of the latest status. A status row\n"
        "(\"status\" under detections) is shown when the flags change.\n"
        "Status flags:\n";
    const auto add = [&text](const char* word, const char* meaning) {
        std::string line = "  ";
        line += word;
        line.append(line.size() < 17U ? 17U - line.size() : 1U, ' ');
        text += line + meaning + '\n';
    };
    for (const StatusFlag& flag : kStatusFlags) {
        add(flag.word, flag.meaning);
    }
    add("ok", "none of these");
    add(kNoStatusYet, "no status published yet");
    return text;
}

EventWriter::EventWriter(std::ostream& out, OutputFormat format)
    : out_{out}, format_{format}, flags_{kNoStatusYet} {}

void EventWriter::WriteTableHeaderOnce() {
    if (header_written_) {
        return;
    }
    header_written_ = true;
    std::array<std::string, kColumnCount> titles;
    for (std::size_t i = 0U; i < kColumnCount; ++i) {
        titles[i] = kColumns[i].title;
    }
    std::string header;
    AppendRow(header, titles);
    out_ << header << '\n';
}

void EventWriter::Emit() {
    line_ += '\n';
    errno = 0;
    out_ << line_;
    out_.flush();
    if (ok_ && out_.fail()) {
        ok_ = false;
        error_ = errno != 0 ? errno : EIO;
    }
}

void EventWriter::WriteDetections(std::int64_t t_us, const CornerRadarDetections& detections) {
    line_.clear();
    if (format_ == OutputFormat::kJsonLines) {
        AppendDetectionsJson(line_, t_us, detections);
        Emit();
        return;
    }
    WriteTableHeaderOnce();
    std::size_t populated = 0U;
    const RadarDetection* nearest = nullptr;
    for (const RadarDetection& d : detections.detections()) {
        if (!IsPopulated(d)) {
            continue;
        }
        ++populated;
        if (d.is_dynamic() && (nearest == nullptr || d.range() < nearest->range())) {
            nearest = &d;
        }
    }
    std::array<std::string, kColumnCount> cells;
    AppendSeconds(cells[0], t_us);
    cells[1] = std::to_string(detections.info().scan_id());
    cells[2] = std::to_string(populated) + "/" + std::to_string(detections.detections().size());
    if (nearest != nullptr) {
        constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
        cells[3] = Fixed(static_cast<double>(nearest->range()), 2);
        cells[4] = Fixed(static_cast<double>(nearest->azimuth()) * kDegreesPerRadian, 1);
    } else {
        cells[3] = "-";
        cells[4] = "-";
    }
    cells[5] = flags_;
    AppendRow(line_, cells);
    Emit();
}

void EventWriter::WriteStatus(std::int64_t t_us, const RadarStatus& status) {
    line_.clear();
    if (format_ == OutputFormat::kJsonLines) {
        AppendStatusJson(line_, t_us, status);
        Emit();
        return;
    }
    flags_ = StatusFlags(status);
    if (shown_flags_ == flags_) {
        return;
    }
    shown_flags_ = flags_;
    WriteTableHeaderOnce();
    std::array<std::string, kColumnCount> cells;
    AppendSeconds(cells[0], t_us);
    cells[1] = std::to_string(status.scan_id());
    cells[2] = "status";
    cells[5] = flags_;
    AppendRow(line_, cells);
    Emit();
}

}  // namespace fsrl::tool
