"""The signal database tables: the header and the source of the group table and the signal
table (<component>_e2e_database.h and .cpp)."""

from __future__ import annotations

from .model import ENUMERATED, FLOAT, UNSIGNED_INTEGER, Database, Signal
from .render_common import cpp_double, cpp_unsigned, generated_line, header_paths, include_guard


def render_database_header(db: Database) -> str:
    guard = include_guard(db, "e2e_database")
    indices = "".join(f"inline constexpr unsigned int kSignalGroupIndex{group.name} = "
                      f"{group.index}U;\n" for group in db.groups)
    return f"""{generated_line(db)}//
// The signal database of the component: the group table (one entry per signal group, in group
// index order, with its E2E parameters) and the signal table (the signals of all groups, each
// group's signals contiguous, in the order of its record's members). Both are constant data,
// built at compile time, never exported from the shared library, and readable from any thread.
#ifndef {guard}
#define {guard}

#include <cstddef>

#include "orx/e2e/e2e_codec_types.h"

namespace {db.component} {{

inline constexpr std::size_t kSignalGroupCount = {len(db.groups)}U;
inline constexpr std::size_t kSignalCount = {db.signal_count}U;

// Group index of each group: its entry in {db.component}_signal_groups.
{indices}
extern const SignalAdapter_SignalGroup {db.component}_signal_groups[kSignalGroupCount];
extern const SignalAdapter_Signal {db.component}_signals[kSignalCount];

}}  // namespace {db.component}

#endif  // {guard}
"""


# Named table constants: (name, C++ expression); a source defines those it uses.
FLAG_CONSTANTS = {
    "kLimitsTested": "SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO",
    "kLimitsSkipped": "SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO | SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC",
    "kFloat": "SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT",
    "kUnsigned": "SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER",
    "kEnumerated": "SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED",
    "kScaled": "SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN | SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT",
    "kUnscaled": "SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN | SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC",
    "kRawUnsigned": "SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER",
}


VALUE_TYPE_CONSTANTS = {FLOAT: "kFloat", UNSIGNED_INTEGER: "kUnsigned", ENUMERATED: "kEnumerated"}


def _signal_entry(signal: Signal) -> tuple[str, set[str]]:
    """One initializer of the signal table and the named constants it uses."""
    flags = "kLimitsSkipped" if signal.skip_limits else "kLimitsTested"
    value_type = VALUE_TYPE_CONSTANTS[signal.value_type]
    if signal.value_type == FLOAT:
        limits = f"{{Double({cpp_double(signal.minimum)}), Double({cpp_double(signal.maximum)})}}"
        codec = "kScaled"
        scaling = f"{{Double({cpp_double(signal.scale)}), Double({cpp_double(signal.offset)})}}"
    else:
        limits = (f"{{Unsigned({cpp_unsigned(signal.minimum)}), "
                  f"Unsigned({cpp_unsigned(signal.maximum)})}}")
        codec = "kUnscaled"
        scaling = "{Unsigned(1U), Unsigned(0U)}"
    text = (f'{{"{signal.name}", {flags}, {value_type}, 0U, {signal.position}U, '
            f"{signal.byte_length}U, {limits}, {codec}, kRawUnsigned, {{}}, {scaling}, "
            f"{signal.bit_offset}, {signal.bit_length}U, {{}}}}")
    return text, {flags, value_type, codec, "kRawUnsigned"}


def render_database_source(db: Database) -> str:
    c = db.component
    used: set[str] = set()
    signal_lines = []
    for group in db.groups:
        signal_lines.append(f"    // {group.name}: entries {group.signal_start_index}.."
                            f"{group.signal_start_index + len(group.signals) - 1}.\n")
        for signal in group.signals:
            text, names = _signal_entry(signal)
            used |= names
            signal_lines.append(f"    {text},\n")
    value_types = {s.value_type for g in db.groups for s in g.signals}
    helpers = []
    if FLOAT in value_types:
        helpers.append("constexpr SignalAdapter_SignalValue Double(double value) {\n"
                       "    return SignalAdapter_SignalValue::FromDouble(value);\n}\n")
    helpers.append("constexpr SignalAdapter_SignalValue Unsigned(std::uint64_t value) {\n"
                   "    return SignalAdapter_SignalValue::FromUnsigned(value);\n}\n")
    helpers_text = "\n".join(helpers)
    constants = "".join(f"constexpr std::uint8_t {name} = static_cast<std::uint8_t>({expr});\n"
                        for name, expr in FLAG_CONSTANTS.items() if name in used)

    group_lines = []
    for g in db.groups:
        group_lines.append(
            f'    {{"{g.name}", 0U, {len(g.signals)}U, {g.signal_start_index}U, '
            f"{{{g.packing_index}U, 0U}}, {g.storage_size}U, {db.e2e.profile}, "
            f"0x{g.data_id:04X}U, {g.data_length}U, {db.e2e.offset}U, 0U, {db.e2e.data_id_mode}, "
            f"0U, 0U, {db.e2e.max_delta_counter}U, 0U, 0U, 0U}},\n")

    return f"""{generated_line(db)}//
// The group table and the signal table of the signal database. Both are constexpr, so they are
// built at compile time into read-only data and no start-up work fills them.
#include "{header_paths(db)[1]}"

#include <cstdint>

namespace {c} {{
namespace {{

// The union member that each value uses: doubles for FLOAT signals, unsigned integers otherwise.
{helpers_text}
{constants}
}}  // namespace

// name, 0, nbr_of_signals, signal_start_index, {{packing index, payload bit offset}},
// storage bytes, profile, data_id, data_length (bits), offset, counter_offset, data_id_mode,
// crc_offset, data_nibble_offset, max_delta_counter, max_delta_counter_init,
// max_no_new_or_repeated_data, sync_counter_init
constexpr SignalAdapter_SignalGroup {c}_signal_groups[kSignalGroupCount] = {{
{"".join(group_lines)}}};

// name, flags, value_type, 0, value_storage_start_index, value_byte_length, {{min, max}},
// codec_flags, codec_type, {{}}, {{scale_factor, offset}}, value_relative_bit_offset,
// value_bit_length, {{}}
constexpr SignalAdapter_Signal {c}_signals[kSignalCount] = {{
{"".join(signal_lines)}}};

}}  // namespace {c}
"""
