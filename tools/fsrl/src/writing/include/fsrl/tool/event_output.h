// The output contract of `fsrl run` and `fsrl replay`: one event per
// published scan or status, as a JSON line or as a compact table row.
//
// JSON keys are the record members without their trailing underscore, in
// declaration order; enumerations are printed by their enumerator names;
// floats by the shortest text that reads back as the same 32-bit value
// (std::to_chars on the float), with ".0" added to whole numbers so that
// they stay floats for a reader. The output depends on nothing but its
// inputs: the same events give the same bytes on every machine.
//
// EventWriter writes to a borrowed stream and flushes after every event, so
// that a reader of a pipe sees scans as they are published. One thread at a
// time.
#ifndef FSRL_TOOL_EVENT_OUTPUT_H
#define FSRL_TOOL_EVENT_OUTPUT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "radarservice_types.h"

namespace fsrl::tool {

enum class OutputFormat { kTable, kJsonLines };

// The version of the JSON events' layout: the "schema_version" member of
// every event. It grows when a member changes its meaning or goes; new
// members keep it.
inline constexpr int kEventSchemaVersion = 1;

// Whether the detection slot holds a detection (its quality is not kUnknown,
// the code of an unpopulated slot).
[[nodiscard]] bool IsPopulated(const radar_service::RadarDetection& detection) noexcept;

// Enumerator names ("kMidRange"); the number for values outside the list.
[[nodiscard]] std::string ToString(radar_service::Mode value);
[[nodiscard]] std::string ToString(radar_service::QualityAggregated value);
[[nodiscard]] std::string ToString(radar_service::CalibrationStatus value);
[[nodiscard]] std::string ToString(radar_service::SensorBlockage value);
[[nodiscard]] std::string ToString(radar_service::Interference value);

// Appends the JSON text of `value`: shortest round trip, "null" when not finite.
void AppendFloat(std::string& out, float value);

// One JSON object (without the line end) per event.
void AppendDetectionsJson(std::string& out, std::int64_t t_us,
                          const radar_service::CornerRadarDetections& detections);
void AppendStatusJson(std::string& out, std::int64_t t_us,
                      const radar_service::RadarStatus& status);

// The short words of what is wrong with a status ("comm", "blocked", ...),
// separated by commas; "ok" when nothing is.
[[nodiscard]] std::string StatusFlags(const radar_service::RadarStatus& status);

// What the table's columns hold and what every status flag means, as lines
// of text for --help.
[[nodiscard]] std::string TableLegend();

class EventWriter {
  public:
    EventWriter(std::ostream& out, OutputFormat format);

    void WriteDetections(std::int64_t t_us, const radar_service::CornerRadarDetections& detections);
    // The table starts with a header over its columns. A status gets a row
    // of its own only when its flags differ from those last shown; scan rows
    // show the latest flags ("-" before the first status).
    void WriteStatus(std::int64_t t_us, const radar_service::RadarStatus& status);

    // False once an event could not be written (the stream failed on it or
    // on its flush); the events after it are lost too. Read it when the
    // thread that writes has stopped.
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    // The errno of the failure that ended ok(); 0 while it holds.
    [[nodiscard]] int error() const noexcept { return error_; }

  private:
    void WriteTableHeaderOnce();
    void Emit();

    std::ostream& out_;
    OutputFormat format_;
    bool header_written_{false};
    std::string flags_;
    std::optional<std::string> shown_flags_;
    std::string line_;
    bool ok_{true};
    int error_{0};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_EVENT_OUTPUT_H
