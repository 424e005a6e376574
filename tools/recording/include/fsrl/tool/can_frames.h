// The CAN FD frame that carries each signal group on a bus: its identifier
// and length. The default map comes from the signal database description
// (standard identifiers 0x600 to 0x633 in group index order); a mapping file
// overrides the identifiers of the groups it names.
//
// A map is an immutable value; any thread may read it.
#ifndef FSRL_TOOL_CAN_FRAMES_H
#define FSRL_TOOL_CAN_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrl/tool/candump_format.h"

namespace fsrl::tool {

struct CanFrame {
    std::string_view group;  // the group's name, valid for the program's life
    std::uint32_t id;
    bool extended;             // a 29-bit identifier
    std::size_t frame_length;  // smallest CAN FD length holding the group; the rest is padding
    std::size_t group_length;  // the group's payload bytes
};

class CanFrameMap {
  public:
    // The frames of the signal database, one per group in group index order.
    [[nodiscard]] static CanFrameMap Default();

    // The default map with the identifiers that the mapping file at `path`
    // gives. One "GROUP_NAME ID" per line; ID is decimal or 0x hex, and one
    // above 0x7FF or written with 8 hex digits is extended. '#' starts a
    // comment; blank lines are ignored. Throws std::runtime_error
    // "FILE:LINE: reason" (or "FILE: reason" when it cannot be read) for an
    // unknown group, a group named twice, a bad identifier, or an identifier
    // that another group of the resulting map has.
    [[nodiscard]] static CanFrameMap Load(const std::string& path);

    // nullptr when no group has this identifier.
    [[nodiscard]] const CanFrame* FindById(std::uint32_t id, bool extended) const;
    // nullptr for a name that is no group's.
    [[nodiscard]] const CanFrame* FindByGroup(std::string_view group) const;
    // One frame per group, in group index order.
    [[nodiscard]] const std::vector<CanFrame>& frames() const { return frames_; }

  private:
    // Indexes the identifiers of `frames`, which must be unique.
    explicit CanFrameMap(std::vector<CanFrame> frames);

    std::vector<CanFrame> frames_;
    // (identifier key, frame index), sorted by key: FindById is a binary search.
    std::vector<std::pair<std::uint32_t, std::size_t>> by_id_;
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_CAN_FRAMES_H
