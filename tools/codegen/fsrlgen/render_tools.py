"""The tools' tables: the CAN FD frame of each group (tools/recording/gen/, for the recording
formats) and what the DBC export says beyond the signal table (tools/fsrl/gen/). Written only for a description whose groups have frames."""

from __future__ import annotations

from .model import CAN_STANDARD_ID_MAX, Database
from .render_common import cpp_unsigned, generated_line


# The tools' table of the groups' CAN FD frames; the HAL does not use it.
CAN_FRAMES_PATH = "tools/recording/gen/can_frames.inc"
# The DBC export's tables beyond the signal table: group comments and enumerators.
DBC_TABLES_PATH = "tools/fsrl/gen/dbc_tables.inc"


def render_can_frames(db: Database) -> str:
    rows = []
    for group in db.groups:
        extended = "true" if group.can_id > CAN_STANDARD_ID_MAX else "false"
        rows.append(f'    {{"{group.name}", 0x{group.can_id:03X}U, {extended}, '
                    f'{cpp_unsigned(group.frame_bytes)}, {cpp_unsigned(group.payload_bytes)}}},\n')
    return "".join([generated_line(db), f"""\
//
// The CAN FD frame of each of the {len(db.groups)} signal groups, in group index order: the
// initializers of fsrl::tool::CanFrame (group name, identifier, extended identifier, frame
// length, group length). Identifiers above 0x7FF are extended (29-bit) ones.
"""] + rows)


def _wrapped(items: list[str], indent: str = "    ", width: int = 100) -> str:
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += item + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines) + "\n"


def render_dbc_tables(db: Database) -> str:
    # At most 254 of them: loading checks that kSignalEnumerations can number them in 8 bits.
    enumerations = db.enumerations
    comments = "".join(f'    "{group.comment}",\n' for group in db.groups)
    enumerators, ranges = [], []
    for enumeration in enumerations:
        ranges.append(f'    {{"{enumeration.name}", {cpp_unsigned(len(enumerators))}, '
                      f'{cpp_unsigned(len(enumeration.enumerators))}}},\n')
        for name, value in sorted(enumeration.enumerators, key=lambda item: item[1]):
            enumerators.append(f'    {{{cpp_unsigned(value)}, "{name}"}},\n')
    number = {enumeration.name: index + 1 for index, enumeration in enumerate(enumerations)}
    per_signal = [cpp_unsigned(number[signal.enumeration.name] if signal.enumeration else 0) + ","
                  for group in db.groups for signal in group.signals]
    return "".join([generated_line(db), """\
//
// What the DBC export says of the signal groups beyond the signal table: each group's comment and
// the enumerators of the enumerated signals. The including file declares DbcEnumerator {value,
// name} and DbcEnumeration {name, first enumerator, enumerator count}.

// The comment of each group, in group index order.
constexpr std::string_view kGroupComments[] = {
""", comments, """\
};

// The enumerators of every enumeration, enumeration by enumeration, each in value order.
constexpr DbcEnumerator kEnumerators[] = {
""", *enumerators, """\
};

// Each enumeration: its name and its enumerators' place in kEnumerators.
constexpr DbcEnumeration kEnumerations[] = {
""", *ranges, """\
};

// Per signal of the signal table, in table order: 1 + the index of its enumeration in
// kEnumerations, or 0 for a signal that is not enumerated.
constexpr std::uint8_t kSignalEnumerations[] = {
""", _wrapped(per_signal), "};\n"])
