// The JSON Schemas of the MCAP recording's channels.
#include "mcap_schemas.h"

#include <initializer_list>

#include "fsrl/radar_sim/signal_database.h"

namespace fsrl::tool::mcap_schemas {
namespace {

// Foxglove's well-known schemas (the members a visualiser reads).
constexpr std::string_view kTimeSchema =
    R"({"type":"object","properties":{"sec":{"type":"integer","minimum":0},)"
    R"("nsec":{"type":"integer","minimum":0,"maximum":999999999}},"required":["sec","nsec"]})";
// Shared by the cloud's position and the transform's translation. "number" does not admit null,
// which is why the recorder sends 0 for an offset that is not finite.
constexpr std::string_view kVector3Schema =
    R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
    R"("z":{"type":"number"}},"required":["x","y","z"]})";
// Shared by the cloud's orientation and the transform's rotation.
constexpr std::string_view kQuaternionSchema =
    R"({"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},)"
    R"("z":{"type":"number"},"w":{"type":"number"}},"required":["x","y","z","w"]})";

// An enumeration by name, or by number for a value outside its list, as
// the JSON events print it.
std::string EnumSchema(std::initializer_list<std::string_view> names) {
    // The value is a string in both cases; "anyOf" then accepts either a listed name or a number
    // in text form.
    std::string schema = R"({"type":"string","anyOf":[{"enum":[)";
    bool first = true;
    for (const std::string_view name : names) {
        // The comma goes before each name but the first, so the list has no trailing comma, which
        // JSON forbids.
        schema += first ? "\"" : ",\"";
        schema += name;
        schema += '"';
        first = false;
    }
    // The anchors make the whole text a number: "7" and "-3" pass, "kMode7" does not.
    schema += R"(]},{"pattern":"^-?[0-9]+$"}]})";
    return schema;
}

}  // namespace

// Must describe the message that McapRecorder::OnDetections builds. The field type codes end at 8
// (float64), of which the recorder uses 1 and 7. Further members are not forbidden here, in
// contrast to the fsrl schemas below.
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

// Describes the transform message of McapRecorder::OnDetections. All five members are required,
// and the recorder writes all of them each time, with z fixed at 0.0 in the translation.
std::string FrameTransformSchema() {
    return std::string{R"({"title":"foxglove.FrameTransform","type":"object","properties":{)"} +
           R"("timestamp":)" + std::string{kTimeSchema} +
           R"(,"parent_frame_id":{"type":"string"},"child_frame_id":{"type":"string"},)"
           R"("translation":)" +
           std::string{kVector3Schema} + R"(,"rotation":)" + std::string{kQuaternionSchema} +
           R"(},"required":["timestamp","parent_frame_id","child_frame_id","translation",)"
           R"("rotation"]})";
}

std::string StatusSchema() {
    // Floats are null when not finite.
    const std::string number = R"({"type":["number","null"]})";
    // This text and `number` are complete schemas, pasted in below wherever a member has that
    // type.
    const std::string flag = R"({"type":"boolean"})";
    std::string faults = R"({"type":"object","properties":{)";
    // These names must equal the keys that AppendStatusJson prints inside "fault_reason": each one
    // is required and no other is admitted.
    const char* const fault_names[] = {"is_communication_faulty", "is_hardware_faulty",
                                       "is_software_faulty",      "is_car_config_faulty",
                                       "is_system_safety_faulty", "is_calibration_faulty"};
    std::string required;
    for (const char* name : fault_names) {
        // An empty `required` marks the first name, which takes no comma. This line therefore has
        // to come before the one that extends `required`; swapped, the property list would start
        // with a comma.
        faults += std::string{required.empty() ? "" : ","} + '"' + name + "\":" + flag;
        required += std::string{required.empty() ? "" : ","} + '"' + name + '"';
    }
    // Closes the object with the list built alongside it, so properties and required names cannot
    // drift apart.
    faults += R"(},"required":[)" + required + R"(],"additionalProperties":false})";
    // Describes the whole event of AppendStatusJson. As "additionalProperties" is false, a member
    // added to the event must be added here too, or recorded statuses no longer match their own
    // schema. A new enumerator can wait without harm only while it is printed as a number; once it
    // has a name, its EnumSchema list needs it.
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

// The group index runs up to the last group of the signal database.
std::string E2eSchema() {
    // The upper bound is computed from kGroupCount, so it follows the database when groups are
    // added. OnCheck refuses an index of kGroupCount or more, which keeps every recorded index
    // within it. The computed number is also why this returns a string, while the two constant
    // schemas below return views.
    return std::string{R"({"title":"fsrl.E2eRead","type":"object","properties":{)"
                       R"("t_us":{"type":"integer","minimum":0},"group":{"type":"string"},)"
                       R"("index":{"type":"integer","minimum":0,"maximum":)"} +
           std::to_string(radar_sim::kGroupCount - 1U) +
           R"(},"accepted":{"type":"boolean"},)"
           R"("code":{"type":"string"},"extended":{"type":"string"}},)"
           R"("required":["t_us","group","index","accepted","code","extended"],)"
           R"("additionalProperties":false})";
}

// The view refers to a string literal, which lives as long as the program; the recorder copies it
// into a string when it registers the channel.
std::string_view LossSchema() {
    // One schema serves both messages of a loss. "end_us" and "duration_us" are known only when
    // the loss ends, so they are allowed but not required: the start message has "lost" true and
    // "start_us" equal to "t_us".
    return R"({"title":"fsrl.CommunicationLoss","type":"object","properties":{)"
           R"("t_us":{"type":"integer","minimum":0},"lost":{"type":"boolean"},)"
           R"("start_us":{"type":"integer","minimum":0},"end_us":{"type":"integer","minimum":0},)"
           R"("duration_us":{"type":"integer","minimum":0}},"required":["t_us","lost","start_us"],)"
           R"("additionalProperties":false})";
}

// No time member: a publication's time is only in the MCAP message's own time stamps, set by
// McapRecorder::Write.
std::string_view PublicationSchema() {
    // "length" counts bytes, so "bytes" has twice as many characters: length 3 goes with six
    // digits. The pattern takes whole pairs of lower-case digits, as OnPublication writes them,
    // and accepts the empty text of a publication of length 0.
    return R"({"title":"fsrl.GroupPublication","type":"object","properties":{)"
           R"("group":{"type":"string"},"length":{"type":"integer","minimum":0},)"
           R"("bytes":{"type":"string","pattern":"^([0-9a-f]{2})*$"}},)"
           R"("required":["group","length","bytes"],"additionalProperties":false})";
}

}  // namespace fsrl::tool::mcap_schemas
