"""The records header (<component>_signal_groups.h): one record per group, the record lists,
the record layouts that records with the same members share, and the detection traits."""

from __future__ import annotations

import dataclasses

from .model import ENUMERATED, FLOAT, UNSIGNED_INTEGER, Database, Group, Signal, member_name
from .render_common import cpp_double, generated_line, include_guard


def _signal_comment(signal: Signal) -> str:
    bits = (f"bit {signal.bit_offset}" if signal.bit_length == 1
            else f"bits {signal.bit_offset}..{signal.last_bit}")
    if signal.value_type == FLOAT:
        return (f"{bits}, raw * {cpp_double(signal.scale)} + {cpp_double(signal.offset)}, "
                f"{cpp_double(signal.minimum)}..{cpp_double(signal.maximum)}")
    if signal.value_type == UNSIGNED_INTEGER and not signal.skip_limits:
        return f"{bits}, {signal.minimum}..{signal.maximum}"
    return bits


def render_signal_groups_header(db: Database) -> str:
    guard = include_guard(db, "signal_groups")
    out = [generated_line(db), f"""\
//
// Typed records of the signal groups ({len(db.groups)} here): one plain aggregate per group,
// named like the group, that holds the group's decoded physical values. Member k is
// the group's signal k of the signal table and receives decoded-value slot k; members are named
// after their signals. Every enumerated member has a scoped enumeration of its own, named after
// its signal with "Enum" appended. The records have no operations and are copied by value; whoever
// holds one owns it. They hold no shared state, so any thread may use its own records.
#ifndef {guard}
#define {guard}

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace {db.component}::types {{
"""]
    for group in db.groups:
        out.append(_render_record(group))
    out.append(_render_record_list(db))
    out.append(_render_record_layouts(db))
    if db.detection_groups:
        out.append(_render_detection_traits(db))
    out.append(f"\n}}  // namespace {db.component}::types\n")
    if db.detection_groups:
        out.append(_render_detection_x_macro(db))
    out.append(f"\n#endif  // {guard}\n")
    return "".join(out)


def _render_detection_x_macro(db: Database) -> str:
    prefix = db.detection_groups[0].family_prefix
    lines = [f"    X({part}, {low})" for part, low in db.detection_name_parts]
    body = " \\\n".join(lines)
    return f"""
// The {len(lines)} detection groups in group index order, for code that handles each of them
// by name: X(Range, range) with the part of the group name after "{prefix}" as written in type
// names ({prefix}##Range) and as written in member and accessor names ({member_name(prefix)}##range).
#define {db.component.upper()}_DETECTION_GROUPS(X) \\
{body}
"""


def _render_record(group: Group) -> str:
    lines = [f"\n// Group {group.index}, {group.name}: {len(group.signals)} signals, "
             f"{group.payload_bytes}-byte payload.\n"]
    for signal in group.signals:
        if signal.enumeration is None:
            continue
        lines.append(f"\nenum class {signal.enum_type} : {signal.enum_underlying} {{\n")
        for enumerator, value in signal.enumeration.enumerators:
            lines.append(f"    {enumerator} = {value},\n")
        lines.append("};\n")
    lines.append(f"\nstruct {group.name} {{\n")
    for signal in group.signals:
        lines.append(f"    {signal.member_type} {signal.member};  // {_signal_comment(signal)}\n")
    lines.append("};\n")
    return "".join(lines)


def _render_record_list(db: Database) -> str:
    names = ",\n    ".join(group.name for group in db.groups)
    text = (f"\n// The {len(db.groups)} records in group index order.\n"
            f"using SignalGroupRecords = std::tuple<\n    {names}>;\n")
    if db.detection_groups:
        names = ",\n    ".join(group.name for group in db.detection_groups)
        text += (f"\n// The {len(db.detection_groups)} detection records in group index order.\n"
                 f"using DetectionRecords = std::tuple<\n    {names}>;\n")
    return text


def _render_detection_traits(db: Database) -> str:
    template = db.detection_groups[0].detection_traits.slots[0]
    # Each enumerated slot member's type is a parameter, named after its role.
    params = [s.base_role for s in template if s.value_type == ENUMERATED]
    fields = []
    for s in template:
        kind = s.base_role if s.value_type == ENUMERATED else s.member_type
        fields.append(f"    {kind} Record::*{member_name(s.base_role)};\n")
    out = [f"""
// Member pointers of one detection slot of a detection record, for code that handles the
// {len(db.detection_groups)} detection records with one template.
template <typename Record, {", ".join("typename " + p for p in params)}>
struct DetectionSlotMembers {{
{"".join(fields)}}};

// What a detection record holds: the detection number of its slot 0, its scan id member, and
// the members of each slot (kSlots, a tuple with one DetectionSlotMembers per slot, slot 0 first).
template <typename Record>
struct DetectionGroupTraits;
"""]
    for group in db.detection_groups:
        traits = group.detection_traits
        slot_texts = []
        for slot, signals in enumerate(traits.slots):
            types = ", ".join(s.enum_type for s in signals if s.value_type == ENUMERATED)
            members = ",\n            ".join(f"&Record::{s.member}" for s in signals)
            slot_texts.append(f"        // Slot {slot}: detection "
                              f"{traits.first_detection_number + slot}.\n"
                              f"        DetectionSlotMembers<Record, {types}>{{\n"
                              f"            {members}}}")
        slots = ",\n".join(slot_texts)
        out.append(f"""
template <>
struct DetectionGroupTraits<{group.name}> {{
    using Record = {group.name};
    static constexpr std::uint8_t kFirstDetectionNumber = {traits.first_detection_number}U;
    static constexpr std::uint8_t Record::*kScanId = &Record::{traits.scan_id.member};
    static constexpr auto kSlots = std::make_tuple(
{slots});
}};
""")
    return "".join(out)


@dataclasses.dataclass(frozen=True)
class RecordLayout:
    """Groups whose records have the same members in the same order: the same names after the
    group's own prefix, the same types, enumerations counted by their underlying type. One
    filling, written for the first of them, fills the records of all."""
    number: int
    groups: tuple[Group, ...]
    # Per member in member order: its storage slot and its name after the group's prefix.
    members: tuple[tuple[int, str], ...]

    @property
    def fill(self) -> str:
        return f"FillLayout{self.number}"


def _stored_type(signal: Signal) -> str:
    return signal.enum_underlying if signal.value_type == ENUMERATED else signal.member_type


def record_layouts(db: Database) -> tuple[RecordLayout, ...]:
    """The layouts of the groups' records, in the order of their first groups."""
    by_members: dict[tuple, list[Group]] = {}
    for group in db.groups:
        prefix = member_name(group.name)
        # The rule of member_name keeps the group's part of a signal's name as it is alone.
        assert all(s.member.startswith(prefix) for s in group.signals), group.name
        key = tuple((s.position, s.member[len(prefix):], _stored_type(s)) for s in group.signals)
        by_members.setdefault(key, []).append(group)
    return tuple(RecordLayout(number, tuple(groups), tuple((p, m) for p, m, _ in key))
                 for number, (key, groups) in enumerate(by_members.items()))


def layout_macro(db: Database, layout: RecordLayout) -> str:
    return f"{db.component.upper()}_LAYOUT_{layout.number}"


def _render_record_layouts(db: Database) -> str:
    """Each record's layout, the member list of each layout, and the checks that every record
    has those members where the layout's first record has them."""
    layouts = record_layouts(db)
    check = f"{db.component.upper()}_CHECK_LAYOUT_MEMBER"
    numbers = "".join(f"template <>\n"
                      f"inline constexpr int kRecordLayout<{g.name}> = {layout.number};\n"
                      for layout in layouts for g in layout.groups)
    out = [f"""
// ----------------------------------------------------------------------- record layouts
// Records with the same members in the same order, enumerations counted by their underlying
// type, share a layout: code may read or write any of them as bytes at the member offsets of the
// layout's first record. The checks below prove, for every record, that each member lies where
// the first record's does, with the same stored type, and that the record is plain bytes.

// The type of the bytes of a member of type T: an enumeration's underlying type, else T.
template <typename T, bool = std::is_enum_v<T>>
struct StoredTypeOf {{
    using type = T;
}};
template <typename T>
struct StoredTypeOf<T, true> {{
    using type = std::underlying_type_t<T>;
}};
template <typename T>
using Stored = typename StoredTypeOf<T>::type;

// The number of each record's layout; -1 for a type that is no record here.
template <typename Record>
inline constexpr int kRecordLayout = -1;
{numbers}
// Member prefix##suffix of Record lies where member first##suffix of First does, with the same
// stored type.
#define {check}(Record, prefix, First, first, slot, suffix)                     \\
    static_assert(offsetof(Record, prefix##suffix) == offsetof(First, first##suffix) &&   \\
                      std::is_same_v<Stored<decltype(Record::prefix##suffix)>,              \\
                                     Stored<decltype(First::first##suffix)>>,               \\
                  "a member away from its place in the layout");
"""]
    for layout in layouts:
        first = layout.groups[0]
        first_args = f"{first.name}, {member_name(first.name)}"
        macro = layout_macro(db, layout)
        members = "".join(f" \\\n    X(Record, prefix, First, first, {slot}, {suffix})"
                          for slot, suffix in layout.members)
        checks = "".join(
            f"static_assert(std::is_standard_layout_v<{g.name}> && "
            f"std::is_trivially_copyable_v<{g.name}>,\n"
            f"              \"a record that is used as bytes\");\n"
            f"{macro}({check},\n"
            f"    {g.name}, {member_name(g.name)}, {first_args})\n"
            for g in layout.groups)
        others = len(layout.groups) - 1
        who = (f"{first.name} and the {others} record{'s' if others > 1 else ''} after it with "
               f"the same members" if others else first.name)
        out.append(f"""
// Layout {layout.number}: {who}.
// X(Record, prefix, First, first, slot, suffix) for each member prefix##suffix of Record, in
// member order; slot is the member's decoded-value slot.
#define {macro}(X, Record, prefix, First, first){members}
{checks}""")
    out.append(f"#undef {check}\n")
    return "".join(out)
