"""Reads a description (TOML) into the model and checks it against every rule of the signal
database. Every check is made here, before any file is rendered: a description that loads gives
the outputs without further errors, and one that breaks a rule raises DatabaseError with a
message that says where.
"""

from __future__ import annotations

import decimal
import math
import pathlib
import re
import tomllib
from typing import Optional

from .model import (CAN_EXTENDED_ID_MAX, ENUM_UNDERLYING_TYPES, FLOAT, UNSIGNED_INTEGER,
                    VALUE_TYPES, AdapterParameters, Database, DatabaseError,
                    DetectionTraits, E2eParameters, Enumeration, Group, HalParameters, Signal,
                    member_name)
from .paths import display_path


# Room of the name arrays of the table records, less the terminating NUL.
MAX_NAME_LENGTH = 128
# Widths that an UNSIGNED_INTEGER value may have in a record, in bytes.
UNSIGNED_BYTE_LENGTHS = (1, 2, 8)

DATA_ID_MODES = ("SIGNAL_DB_E2E_DATA_ID_MODE_BOTH", "SIGNAL_DB_E2E_DATA_ID_MODE_ALT",
                 "SIGNAL_DB_E2E_DATA_ID_MODE_LOW", "SIGNAL_DB_E2E_DATA_ID_MODE_NIBBLE")

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def load_database(path: pathlib.Path) -> Database:
    with open(path, "rb") as file:
        try:
            description = tomllib.load(file)
        except tomllib.TOMLDecodeError as error:
            raise DatabaseError(f"{path}: {error}") from None
    return build_database(description, display_path(path))


def _require(table: dict, key: str, kind, where: str):
    if key not in table:
        raise DatabaseError(f"{where}: '{key}' is missing")
    value = table[key]
    kinds = kind if isinstance(kind, tuple) else (kind,)
    # bool is an int to Python, but never a number in the description.
    if isinstance(value, bool) and bool not in kinds:
        raise DatabaseError(f"{where}: '{key}' must be {_kind_name(kinds)}")
    if not isinstance(value, kinds):
        raise DatabaseError(f"{where}: '{key}' must be {_kind_name(kinds)}")
    return value


def _kind_name(kinds: tuple) -> str:
    names = {int: "an integer", float: "a number", str: "a string", bool: "true or false",
             list: "a list", dict: "a table"}
    return " or ".join(names[k] for k in kinds)


def _check_keys(table: dict, allowed: set[str], where: str) -> None:
    unknown = sorted(set(table) - allowed)
    if unknown:
        raise DatabaseError(f"{where}: unknown key(s) {', '.join(unknown)}")


def _identifier(name: str, where: str) -> str:
    if not IDENTIFIER.match(name):
        raise DatabaseError(f"{where}: '{name}' is not a C++ identifier")
    return name


def build_database(description: dict, source: str) -> Database:
    _check_keys(description, {"component", "e2e", "groups", "enums", "adapter", "hal"},
                "description")
    component = _identifier(_require(description, "component", str, "description"),
                            "component")
    e2e_table = _require(description, "e2e", dict, "description")
    _check_keys(e2e_table, {"profile", "data_id_mode", "offset", "max_delta_counter"}, "e2e")
    e2e = E2eParameters(
        profile=_identifier(_require(e2e_table, "profile", str, "e2e"), "e2e"),
        data_id_mode=_identifier(_require(e2e_table, "data_id_mode", str, "e2e"), "e2e"),
        offset=_require(e2e_table, "offset", int, "e2e"),
        max_delta_counter=_require(e2e_table, "max_delta_counter", int, "e2e"),
    )
    # No ZEL-sorted signal table is generated, so the ZEL profile cannot be described.
    if e2e.profile not in ("SIGNAL_DB_E2E_PROFILE_01", "SIGNAL_DB_E2E_PROFILE_05"):
        raise DatabaseError(f"e2e: profile '{e2e.profile}' is not SIGNAL_DB_E2E_PROFILE_01 or _05")
    if e2e.data_id_mode not in DATA_ID_MODES:
        raise DatabaseError(f"e2e: data_id_mode '{e2e.data_id_mode}' is not one of "
                            f"{', '.join(DATA_ID_MODES)}")
    if not 0 <= e2e.offset <= 0xFFFF:
        raise DatabaseError("e2e: 'offset' must fit 16 bits")
    if not 0 <= e2e.max_delta_counter <= 0xFF:
        raise DatabaseError("e2e: 'max_delta_counter' must fit 8 bits")

    enums = _read_enums(description.get("enums", {}))
    entries = _require(description, "groups", list, "description")
    if not entries:
        raise DatabaseError("description: no groups")

    groups: list[Group] = []
    for entry_number, entry in enumerate(entries):
        groups.extend(_expand_entry(entry, f"groups[{entry_number}]", enums, e2e, groups))
    _check_database(groups)
    adapter = _read_adapter(description["adapter"]) if "adapter" in description else None
    hal = _read_hal(description["hal"]) if "hal" in description else None
    db = Database(component=component, source=source, e2e=e2e, groups=tuple(groups),
                  adapter=adapter, hal=hal,
                  detection_name_parts=_detection_name_parts(groups))
    _check_dbc_tables(db)
    return db


# Texts of the description that land inside C++ string literals and comments: letters, digits
# and underscores only, so that no description can change what the generated code does.
LITERAL_TEXT = re.compile(r"[A-Za-z0-9_]+\Z")


def _literal_text(table: dict, key: str, where: str, max_length: int = MAX_NAME_LENGTH) -> str:
    value = _require(table, key, str, where)
    if not LITERAL_TEXT.match(value):
        raise DatabaseError(f"{where}: '{key}' must consist of letters, digits and underscores")
    if len(value) > max_length:
        raise DatabaseError(f"{where}: '{key}' is longer than {max_length} characters")
    return value


# Room of a log context id of the platform.
MAX_LOG_CONTEXT_LENGTH = 8


def _read_adapter(table) -> AdapterParameters:
    if not isinstance(table, dict):
        raise DatabaseError("adapter: must be a table")
    _check_keys(table, {"client_name", "domain", "log_context"}, "adapter")
    return AdapterParameters(
        client_name=_literal_text(table, "client_name", "adapter"),
        domain=_literal_text(table, "domain", "adapter"),
        log_context=_literal_text(table, "log_context", "adapter", MAX_LOG_CONTEXT_LENGTH))


def _read_hal(table) -> HalParameters:
    if not isinstance(table, dict):
        raise DatabaseError("hal: must be a table")
    _check_keys(table, {"interface_id", "instance_id"}, "hal")
    return HalParameters(interface_id=_literal_text(table, "interface_id", "hal"),
                         instance_id=_literal_text(table, "instance_id", "hal"))


def _read_enums(table: dict) -> dict[str, Enumeration]:
    if not isinstance(table, dict):
        raise DatabaseError("enums: must be a table")
    enums = {}
    for name, enumerators in table.items():
        where = f"enums.{name}"
        if not isinstance(enumerators, dict) or not enumerators:
            raise DatabaseError(f"{where}: must be a table of enumerators")
        values = []
        for enumerator, value in enumerators.items():
            _identifier(enumerator, where)
            if isinstance(value, bool) or not isinstance(value, int):
                raise DatabaseError(f"{where}.{enumerator}: must be an integer")
            if value < 0:
                raise DatabaseError(f"{where}.{enumerator}: raw values are unsigned, {value} < 0")
            values.append((enumerator, value))
        enums[name] = Enumeration(name=name, enumerators=tuple(values))
    return enums


GROUP_KEYS = {"name", "count", "slots", "payload_bytes", "data_id", "packing_index", "roles",
              "detection_traits", "can_id", "frame_bytes", "comment"}
# Payload lengths a CAN FD frame can have (its DLC values 0 to 15).
CAN_FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)
ROLE_KEYS = {"role", "bit", "stride", "bits", "type", "bytes", "scale", "offset", "min", "max",
             "skip", "enum"}


def _expand_entry(entry: dict, where: str, enums: dict[str, Enumeration], e2e: E2eParameters,
                  earlier: list[Group]) -> list[Group]:
    if not isinstance(entry, dict):
        raise DatabaseError(f"{where}: must be a table")
    _check_keys(entry, GROUP_KEYS, where)
    pattern = _require(entry, "name", str, where)
    count = entry.get("count", 1)
    slots = entry.get("slots", 0)
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise DatabaseError(f"{where}: 'count' must be a positive integer")
    if isinstance(slots, bool) or not isinstance(slots, int) or not 0 <= slots <= 10:
        raise DatabaseError(f"{where}: 'slots' must be an integer from 0 to 10")
    payload_bytes = _require(entry, "payload_bytes", int, where)
    if not 1 <= payload_bytes <= 0xFFFF // 8:
        raise DatabaseError(f"{where}: 'payload_bytes' must be from 1 to {0xFFFF // 8}")
    first_data_id = _require(entry, "data_id", int, where)
    first_packing_index = _require(entry, "packing_index", int, where)
    roles = _require(entry, "roles", list, where)
    if not roles:
        raise DatabaseError(f"{where}: no roles")
    first_can_id, frame_bytes = _frame_fields(entry, payload_bytes, where)
    comment_pattern = _comment(entry, where)

    groups = []
    for number in range(count):
        first = number * max(slots, 1)
        last = first + max(slots, 1) - 1
        name = pattern.format(first=first, last=last) if count > 1 else pattern
        group_where = f"group {name}"
        _identifier(name, group_where)
        signals = _expand_roles(name, roles, slots, payload_bytes, enums, where, group_where)
        index = len(earlier) + len(groups)
        start = sum(len(g.signals) for g in earlier) + sum(len(g.signals) for g in groups)
        data_id = first_data_id + number
        packing_index = first_packing_index + number
        if not 1 <= data_id <= 0xFFFF:
            raise DatabaseError(f"{group_where}: Data ID {data_id:#x} must be from 1 to 0xffff")
        if not 0 <= packing_index <= 0xFFFF:
            raise DatabaseError(f"{group_where}: packing index must fit 16 bits")
        if e2e.offset + 24 > 8 * payload_bytes:
            raise DatabaseError(f"{group_where}: the E2E header does not fit the payload")
        traits = None
        if "detection_traits" in entry:
            traits = _detection_traits(entry["detection_traits"], signals, slots, first,
                                       f"{where}.detection_traits")
        prefix = pattern.split("{", 1)[0] if count > 1 else name
        can_id = None if first_can_id is None else first_can_id + number
        if can_id is not None and can_id > CAN_EXTENDED_ID_MAX:
            raise DatabaseError(f"{group_where}: CAN identifier {can_id:#x} exceeds 29 bits")
        groups.append(Group(name=name, index=index, data_id=data_id,
                            packing_index=packing_index, payload_bytes=payload_bytes,
                            signals=signals, signal_start_index=start, family_prefix=prefix,
                            detection_traits=traits, can_id=can_id, frame_bytes=frame_bytes,
                            comment=comment_pattern.format(first=first, last=last)))
    return groups


# Text of a group comment: it lands in C++ string literals and in quoted DBC strings, so no
# quotes, backslashes or braces other than the {first} and {last} fields.
COMMENT_TEXT = re.compile(r"[A-Za-z0-9 ,.;:()/+\-]*\Z")
MAX_COMMENT_LENGTH = 255


def _comment(entry: dict, where: str) -> str:
    if "comment" not in entry:
        return ""
    text = _require(entry, "comment", str, where)
    plain = text.replace("{first}", "").replace("{last}", "")
    if not COMMENT_TEXT.match(plain):
        raise DatabaseError(f"{where}: 'comment' may hold letters, digits, spaces, "
                            f"',.;:()/+-' and the fields {{first}} and {{last}}")
    if len(text) > MAX_COMMENT_LENGTH:
        raise DatabaseError(f"{where}: 'comment' is longer than {MAX_COMMENT_LENGTH} characters")
    return text


def _frame_fields(entry: dict, payload_bytes: int,
                  where: str) -> tuple[Optional[int], Optional[int]]:
    """The entry's first CAN identifier and its frame length, or (None, None) without frames."""
    if "can_id" not in entry and "frame_bytes" not in entry:
        return None, None
    can_id = _require(entry, "can_id", int, where)
    frame_bytes = _require(entry, "frame_bytes", int, where)
    if not 0 <= can_id <= CAN_EXTENDED_ID_MAX:
        raise DatabaseError(f"{where}: 'can_id' must be from 0 to {CAN_EXTENDED_ID_MAX:#x}")
    smallest = next((n for n in CAN_FD_LENGTHS if n >= payload_bytes), None)
    if smallest is None:
        raise DatabaseError(f"{where}: {payload_bytes} payload bytes do not fit a CAN FD frame")
    if frame_bytes != smallest:
        raise DatabaseError(f"{where}: 'frame_bytes' must be {smallest}, the smallest CAN FD "
                            f"length that holds {payload_bytes} bytes")
    return can_id, frame_bytes


def _expand_roles(group_name: str, roles: list, slots: int, payload_bytes: int,
                  enums: dict[str, Enumeration], entry_where: str,
                  group_where: str) -> tuple[Signal, ...]:
    # Roles without slot first, then each slot's roles, each in the listed order.
    plain = []
    slotted = []
    for role_number, role in enumerate(roles):
        where = f"{entry_where}.roles[{role_number}]"
        if not isinstance(role, dict):
            raise DatabaseError(f"{where}: must be a table")
        _check_keys(role, ROLE_KEYS, where)
        (slotted if "stride" in role else plain).append(role)
    if slotted and slots == 0:
        raise DatabaseError(f"{entry_where}: roles with 'stride' need 'slots'")

    layout = [(role, None) for role in plain]
    layout += [(role, slot) for slot in range(slots) for role in slotted]
    signals = []
    for position, (role, slot) in enumerate(layout):
        signals.append(_signal(group_name, role, slot, position, payload_bytes, enums,
                               group_where))
    return tuple(signals)


def _signal(group_name: str, role: dict, slot: Optional[int], position: int, payload_bytes: int,
            enums: dict[str, Enumeration], group_where: str) -> Signal:
    base_role = _identifier(_require(role, "role", str, group_where), group_where)
    role_name = base_role + ("" if slot is None else str(slot))
    name = group_name + role_name
    where = f"signal {name}"
    bit = _require(role, "bit", int, where)
    if slot is not None:
        bit += slot * _require(role, "stride", int, where)
    bits = _require(role, "bits", int, where)
    value_type = _require(role, "type", str, where)
    byte_length = _require(role, "bytes", int, where)
    skip = _require(role, "skip", bool, where)

    if len(name) > MAX_NAME_LENGTH:
        raise DatabaseError(f"{where}: name longer than {MAX_NAME_LENGTH} characters")
    if not 1 <= bits <= 64:
        raise DatabaseError(f"{where}: {bits} bits, must be 1 to 64")
    if bit < 0 or bit + bits > 8 * payload_bytes:
        raise DatabaseError(f"{where}: bits {bit}..{bit + bits - 1} outside the payload "
                            f"of {8 * payload_bytes} bits")
    if value_type not in VALUE_TYPES:
        raise DatabaseError(f"{where}: value type '{value_type}' is not one of "
                            f"{', '.join(VALUE_TYPES)}")
    raw_max = (1 << bits) - 1
    fields = dict(name=name, role=role_name, base_role=base_role, slot=slot, position=position,
                  bit_offset=bit, bit_length=bits, value_type=value_type,
                  byte_length=byte_length, skip_limits=skip)

    if value_type == FLOAT:
        _no_keys(role, ("enum",), where)
        scale = float(_require(role, "scale", (float, int), where))
        offset = float(_require(role, "offset", (float, int), where))
        minimum = float(_require(role, "min", (float, int), where))
        maximum = float(_require(role, "max", (float, int), where))
        if not all(math.isfinite(v) for v in (scale, offset, minimum, maximum)):
            raise DatabaseError(f"{where}: scale, offset and limits must be finite")
        if byte_length != 8:
            raise DatabaseError(f"{where}: a FLOAT value has 8 bytes, not {byte_length}")
        if scale <= 0:
            raise DatabaseError(f"{where}: scale must be positive")
        if minimum != offset:
            raise DatabaseError(f"{where}: min {minimum!r} differs from offset {offset!r}")
        # Decimal arithmetic on the numbers as written, so that a limit that equals
        # the largest raw value exactly is not refused for a rounding error.
        reach = _decimal(raw_max) * _decimal(scale) + _decimal(offset)
        if not minimum < maximum or _decimal(maximum) > reach:
            raise DatabaseError(f"{where}: max {maximum!r} must lie above min and within the "
                                f"raw range (at most {reach})")
        if skip:
            raise DatabaseError(f"{where}: the limits of a FLOAT signal are always tested")
        return Signal(**fields, minimum=minimum, maximum=maximum, scale=scale, offset=offset)

    _no_keys(role, ("scale", "offset"), where)
    minimum = _require(role, "min", int, where)
    maximum = _require(role, "max", int, where)
    if value_type == UNSIGNED_INTEGER:
        _no_keys(role, ("enum",), where)
        expected = next((n for n in UNSIGNED_BYTE_LENGTHS if 8 * n >= bits))
        if byte_length != expected:
            raise DatabaseError(f"{where}: {bits} bits take {expected} bytes, not {byte_length}")
        full = (1 << (8 * byte_length)) - 1
        if not 0 <= minimum <= maximum <= full:
            raise DatabaseError(f"{where}: limits {minimum}..{maximum} outside 0..{full}")
        if skip != (minimum == 0 and maximum == full):
            raise DatabaseError(f"{where}: 'skip' must be {str(not skip).lower()}: the limit test "
                                f"is skipped exactly when the limits are 0..{full}")
        return Signal(**fields, minimum=minimum, maximum=maximum)

    enum_name = _require(role, "enum", str, where)
    if enum_name not in enums:
        raise DatabaseError(f"{where}: enumeration '{enum_name}' is not defined")
    enumeration = enums[enum_name]
    if enumeration.largest > raw_max:
        raise DatabaseError(f"{where}: enumerator {enumeration.largest} does not fit {bits} bits")
    # The underlying type holds every raw value of the field, so that no value read
    # from the payload changes on its way into the record.
    underlying = next((u for u in ENUM_UNDERLYING_TYPES if u[2] >= raw_max), None)
    if underlying is None:
        raise DatabaseError(f"{where}: {bits} bits do not fit a 16-bit enumeration")
    if byte_length != underlying[1]:
        raise DatabaseError(f"{where}: the values take {underlying[1]} bytes ({underlying[0]}), "
                            f"not {byte_length}")
    if minimum != 0 or maximum != enumeration.largest:
        raise DatabaseError(f"{where}: limits must be 0..{enumeration.largest}, the largest "
                            f"enumerator")
    if not skip:
        raise DatabaseError(f"{where}: the limit test of an ENUMERATED signal is always skipped")
    return Signal(**fields, minimum=minimum, maximum=maximum, enumeration=enumeration)


def _no_keys(role: dict, keys: tuple[str, ...], where: str) -> None:
    present = [key for key in keys if key in role]
    if present:
        raise DatabaseError(f"{where}: '{present[0]}' does not apply to {role.get('type')}")


def _decimal(value: int | float) -> decimal.Decimal:
    return decimal.Decimal(repr(value))


def _detection_traits(table: dict, signals: tuple[Signal, ...], slots: int,
                      first_number: int, where: str) -> DetectionTraits:
    if not isinstance(table, dict):
        raise DatabaseError(f"{where}: must be a table")
    _check_keys(table, {"scan_id", "slot_members"}, where)
    scan_role = _require(table, "scan_id", str, where)
    members = _require(table, "slot_members", list, where)
    if slots == 0:
        raise DatabaseError(f"{where}: detection traits need slots")
    if first_number > 255:
        raise DatabaseError(f"{where}: detection number {first_number} does not fit 8 bits")
    by_role = {(s.base_role, s.slot): s for s in signals}
    scan_id = by_role.get((scan_role, None))
    if scan_id is None or scan_id.member_type != "std::uint8_t":
        raise DatabaseError(f"{where}: '{scan_role}' must be a role without slot of 8 bits")
    if len(set(members)) != len(members):
        raise DatabaseError(f"{where}: slot members repeat")
    slot_signals = []
    for slot in range(slots):
        row = []
        for role in members:
            if not isinstance(role, str) or (role, slot) not in by_role:
                raise DatabaseError(f"{where}: '{role}' is not a role with slots")
            row.append(by_role[(role, slot)])
        slot_signals.append(tuple(row))
    return DetectionTraits(scan_id=scan_id, first_detection_number=first_number,
                           slots=tuple(slot_signals))


def _check_database(groups: list[Group]) -> None:
    names = set()
    for group in groups:
        if group.name in names:
            raise DatabaseError(f"group {group.name}: name given twice")
        names.add(group.name)
    data_ids = {}
    for group in groups:
        if group.data_id in data_ids:
            raise DatabaseError(f"group {group.name}: Data ID {group.data_id:#06x} is also that "
                                f"of {data_ids[group.data_id]}")
        data_ids[group.data_id] = group.name
    signal_names = {}
    for group in groups:
        for signal in group.signals:
            if signal.name in signal_names:
                raise DatabaseError(f"signal {signal.name}: name given twice")
            signal_names[signal.name] = group.name
        members = {}
        for signal in group.signals:
            if signal.member in members:
                raise DatabaseError(f"signal {signal.name}: member name {signal.member} is also "
                                    f"that of {members[signal.member]}")
            members[signal.member] = signal.name
        ordered = sorted(group.signals, key=lambda s: s.bit_offset)
        for before, after in zip(ordered, ordered[1:]):
            if after.bit_offset <= before.last_bit:
                raise DatabaseError(f"group {group.name}: {after.name} (bits {after.bit_offset}.."
                                    f"{after.last_bit}) overlaps {before.name} (bits "
                                    f"{before.bit_offset}..{before.last_bit})")
    if sum(len(group.signals) for group in groups) > 0xFFFFFFFF:
        raise DatabaseError("description: too many signals")
    framed = [group for group in groups if group.can_id is not None]
    if framed and len(framed) != len(groups):
        missing = next(group for group in groups if group.can_id is None)
        raise DatabaseError(f"group {missing.name}: no CAN frame, but other groups have one")
    can_ids = {}
    for group in framed:
        if group.can_id in can_ids:
            raise DatabaseError(f"group {group.name}: CAN identifier {group.can_id:#x} is also "
                                f"that of {can_ids[group.can_id]}")
        can_ids[group.can_id] = group.name


def _detection_name_parts(groups: list[Group]) -> tuple[tuple[str, str], ...]:
    """(Range, range) of each detection group: the part of its name after the family prefix as
    written in type names, and as written in member and accessor names. The detection groups
    must come from one entry whose names put their numbers after a fixed prefix, so that the
    records header can name each of them by that part."""
    detection_groups = [group for group in groups if group.detection_traits]
    if not detection_groups:
        return ()
    parts = []
    prefixes = {group.family_prefix for group in detection_groups}
    if len(prefixes) != 1:
        raise DatabaseError("detection groups: they must come from one entry with a name pattern")
    for group in detection_groups:
        part = group.name[len(group.family_prefix):]
        prefix_member = member_name(group.family_prefix)
        member = member_name(group.name)
        if not part or not member.startswith(prefix_member):
            raise DatabaseError(f"group {group.name}: detection groups need a name pattern "
                                f"whose numbers follow a fixed prefix")
        parts.append((part, member[len(prefix_member):]))
    return tuple(parts)


# Most enumerations the DBC tables can number: the signals' enumeration numbers, 1 + the index,
# are kept in 8 bits.
MAX_DBC_ENUMERATIONS = 254


def _check_dbc_tables(db: Database) -> None:
    """The rules of the fsrl tool's DBC tables, written for a description with frames only."""
    if db.has_frames and len(db.enumerations) > MAX_DBC_ENUMERATIONS:
        raise DatabaseError(f"description: more than {MAX_DBC_ENUMERATIONS} enumerations")
