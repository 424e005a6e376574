// JSON lines and table rows of published scans and statuses.
#include "fsrl/tool/event_output.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace fsrl::tool {
namespace {

using radar_service::CornerRadarDetections;
using radar_service::RadarDetection;
using radar_service::RadarStatus;

template <typename E, std::size_t N>
std::string NameOf(E value, const std::array<const char*, N>& names) {
    const auto index = static_cast<std::underlying_type_t<E>>(value);
    if (index >= 0 && static_cast<std::size_t>(index) < N) {
        return names[static_cast<std::size_t>(index)];
    }
    return std::to_string(index);
}

void AppendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), end);
}

void AppendBool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// `"key":` with a leading comma unless it opens the object.
void Key(std::string& out, const char* key) {
    if (out.back() != '{') {
        out += ',';
    }
    out += '"';
    out += key;
    out += "\":";
}

void Member(std::string& out, const char* key, float value) {
    Key(out, key);
    AppendFloat(out, value);
}
void Member(std::string& out, const char* key, bool value) {
    Key(out, key);
    AppendBool(out, value);
}
void Member(std::string& out, const char* key, std::int64_t value) {
    Key(out, key);
    AppendInteger(out, value);
}
void Member(std::string& out, const char* key, const std::string& name) {
    Key(out, key);
    out += '"';
    out += name;  // enumerator names and numbers: nothing to escape
    out += '"';
}

void AppendDetection(std::string& out, const RadarDetection& d) {
    out += '{';
    Member(out, "snr", d.snr());
    Member(out, "rcs", d.rcs());
    Member(out, "azimuth", d.azimuth());
    Member(out, "elevation", d.elevation());
    Member(out, "range", d.range());
    Member(out, "range_rate", d.range_rate());
    Member(out, "is_dynamic", d.is_dynamic());
    Member(out, "mode", ToString(d.mode()));
    Member(out, "quality_aggregated", ToString(d.quality_aggregated()));
    out += '}';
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
    return NameOf(
        value, std::array<const char*, 4>{"kShortRange", "kNearRange", "kMidRange", "kLongRange"});
}
std::string ToString(radar_service::QualityAggregated value) {
    return NameOf(value, std::array<const char*, 4>{"kLow", "kMid", "kHigh", "kUnknown"});
}
std::string ToString(radar_service::CalibrationStatus value) {
    return NameOf(value, std::array<const char*, 3>{"kNotStarted", "kNotComplete", "kComplete"});
}
std::string ToString(radar_service::SensorBlockage value) {
    return NameOf(value,
                  std::array<const char*, 3>{"kBlockageUnknown", "kFullBlockage", "kNoBlockage"});
}
std::string ToString(radar_service::Interference value) {
    return NameOf(value, std::array<const char*, 3>{"kInterferenceUnknown", "kFullInterference",
                                                    "kNoInterference"});
}

void AppendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    const std::string_view digits{text.data(), static_cast<std::size_t>(end - text.data())};
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

void AppendDetectionsJson(std::string& out, std::int64_t t_us,
                          const CornerRadarDetections& detections) {
    const auto& info = detections.info();
    const auto& stamps = info.time_stamps();
    const auto& mounting = info.mounting_information();
    out += "{\"event\":\"detections\"";
    Member(out, "schema_version", std::int64_t{kEventSchemaVersion});
    Member(out, "t_us", t_us);
    Key(out, "info");
    out += '{';
    Key(out, "time_stamps");
    out += '{';
    Member(out, "short_range", stamps.short_range());
    Member(out, "near_range", stamps.near_range());
    Member(out, "mid_range", stamps.mid_range());
    Member(out, "long_range", stamps.long_range());
    out += '}';
    Member(out, "scan_id", static_cast<std::int64_t>(info.scan_id()));
    Member(out, "is_valid", info.is_valid());
    Key(out, "mounting_information");
    out += '{';
    Member(out, "x_offset", mounting.x_offset());
    Member(out, "y_offset", mounting.y_offset());
    Member(out, "phi_offset", mounting.phi_offset());
    out += "}}";
    Key(out, "detections");
    out += '[';
    bool first = true;
    for (const RadarDetection& d : detections.detections()) {
        if (!first) {
            out += ',';
        }
        first = false;
        AppendDetection(out, d);
    }
    out += "]}";
}

void AppendStatusJson(std::string& out, std::int64_t t_us, const RadarStatus& status) {
    const auto& fault = status.fault_reason();
    out += "{\"event\":\"status\"";
    Member(out, "schema_version", std::int64_t{kEventSchemaVersion});
    Member(out, "t_us", t_us);
    Member(out, "scan_id", static_cast<std::int64_t>(status.scan_id()));
    Member(out, "azimuth_alignment_error", status.azimuth_alignment_error());
    Member(out, "elevation_alignment_error", status.elevation_alignment_error());
    Member(out, "blockage", ToString(status.blockage()));
    Member(out, "interference", ToString(status.interference()));
    Member(out, "calibration_status", ToString(status.calibration_status()));
    Key(out, "fault_reason");
    out += '{';
    Member(out, "is_communication_faulty", fault.is_communication_faulty());
    Member(out, "is_hardware_faulty", fault.is_hardware_faulty());
    Member(out, "is_software_faulty", fault.is_software_faulty());
    Member(out, "is_car_config_faulty", fault.is_car_config_faulty());
    Member(out, "is_system_safety_faulty", fault.is_system_safety_faulty());
    Member(out, "is_calibration_faulty", fault.is_calibration_faulty());
    out += '}';
    Member(out, "is_sensor_status_on", status.is_sensor_status_on());
    Member(out, "is_transmission_activated", status.is_transmission_activated());
    Member(out, "is_system_failing", status.is_system_failing());
    Member(out, "is_time_sync_ok", status.is_time_sync_ok());
    Member(out, "flr_temperature", status.flr_temperature());
    out += '}';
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
