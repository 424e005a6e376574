// The capture format's constants (version 1), for its reader and its writer
// (capture.h describes the format).
#ifndef FSRL_TOOL_CAPTURE_FORMAT_H
#define FSRL_TOOL_CAPTURE_FORMAT_H

#include <cstdint>
#include <string_view>

namespace fsrl::tool {

inline constexpr std::string_view kCaptureHeader{"# fsrl-capture 1"};
// The last line of a complete capture.
inline constexpr std::string_view kCaptureEnd{"# fsrl-capture end"};
// The latest time a capture may hold (about 285 years): a replay turns
// times into nanoseconds, which must fit 64 bits.
inline constexpr std::int64_t kMaxCaptureTimeUs = 9'000'000'000'000'000;

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CAPTURE_FORMAT_H
