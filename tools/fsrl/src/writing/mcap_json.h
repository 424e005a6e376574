// The pieces of the MCAP recording's JSON messages: numbers, times, base64
// and the points of a point cloud. Private to the writing layer; pure
// functions that append to `out`.
#ifndef FSRL_TOOL_SRC_WRITING_MCAP_JSON_H
#define FSRL_TOOL_SRC_WRITING_MCAP_JSON_H

#include <cstdint>
#include <string>

#include "radarservice_types.h"

namespace fsrl::tool::mcap_json {

// The point layout: x, y, z, range rate, SNR, RCS as float32, then mode and
// quality as uint8 (the enumerations' codes).
inline constexpr std::size_t kPointStride = 26U;

void AppendInteger(std::string& out, std::int64_t value);
// {"sec":S,"nsec":N} of a session time in microseconds (never negative).
void AppendTime(std::string& out, std::int64_t t_us);
// Foxglove's schemas take numbers only: a value that is not finite is sent
// as 0.
void AppendNumber(std::string& out, float value);
void AppendDouble(std::string& out, double value);
void AppendBase64(std::string& out, const std::string& bytes);
// The bits of a float, to compare values bit for bit.
[[nodiscard]] std::uint32_t Bits(float value);
// The point of a detection in the sensor's frame (kPointStride bytes).
void PutPoint(std::string& out, const radar_service::RadarDetection& d);

}  // namespace fsrl::tool::mcap_json

#endif  // FSRL_TOOL_SRC_WRITING_MCAP_JSON_H
