"""The model of the signal database: groups, their signals, the enumerations and the parameters
of the E2E check, the signal adapter and the HAL, as loading built and checked them.

The model holds facts only; the rules that a description must keep are checked in load.py, and
the renderers (render_*.py) read the model without checking it again.
"""

from __future__ import annotations

import dataclasses
from typing import Optional

from .paths import DEFAULT_DB, TOOL_PATH, display_path


FLOAT = "FLOAT"
UNSIGNED_INTEGER = "UNSIGNED_INTEGER"
ENUMERATED = "ENUMERATED"
VALUE_TYPES = (FLOAT, UNSIGNED_INTEGER, ENUMERATED)

# Member type of an UNSIGNED_INTEGER value of each width in bytes.
UNSIGNED_MEMBER_TYPES = {1: "std::uint8_t", 2: "std::uint16_t", 8: "std::uint64_t"}
# Underlying types of the enumerations, smallest first: (type, bytes, largest value).
ENUM_UNDERLYING_TYPES = (("std::int8_t", 1, 127), ("std::int16_t", 2, 32767))

# Largest standard (11-bit) and extended (29-bit) CAN identifier.
CAN_STANDARD_ID_MAX = 0x7FF
CAN_EXTENDED_ID_MAX = 0x1FFFFFFF


class DatabaseError(Exception):
    """The description breaks a rule of the signal database; the message says where."""


def member_name(signal_name: str) -> str:
    """Record member name of a signal: lower case, with an underscore before each
    upper-case letter that follows a lower-case letter."""
    out = []
    previous = ""
    for char in signal_name:
        if char.isupper() and previous.islower():
            out.append("_")
        out.append(char.lower())
        previous = char
    return "".join(out)


@dataclasses.dataclass(frozen=True)
class Enumeration:
    name: str
    enumerators: tuple[tuple[str, int], ...]

    @property
    def largest(self) -> int:
        return max(value for _, value in self.enumerators)


@dataclasses.dataclass(frozen=True)
class Signal:
    name: str
    role: str  # with the slot digit, as in AziAng2
    base_role: str  # without it, as in AziAng
    slot: Optional[int]
    position: int  # within the group: table order, member order and storage slot
    bit_offset: int
    bit_length: int
    value_type: str
    byte_length: int
    minimum: int | float
    maximum: int | float
    skip_limits: bool
    scale: Optional[float] = None
    offset: Optional[float] = None
    enumeration: Optional[Enumeration] = None

    @property
    def member(self) -> str:
        return member_name(self.name)

    @property
    def enum_type(self) -> str:
        return self.name + "Enum"

    @property
    def enum_underlying(self) -> str:
        return next(t for t, size, _ in ENUM_UNDERLYING_TYPES if size == self.byte_length)

    @property
    def member_type(self) -> str:
        if self.value_type == FLOAT:
            return "double"
        if self.value_type == ENUMERATED:
            return self.enum_type
        return UNSIGNED_MEMBER_TYPES[self.byte_length]

    @property
    def last_bit(self) -> int:
        return self.bit_offset + self.bit_length - 1


@dataclasses.dataclass(frozen=True)
class DetectionTraits:
    scan_id: Signal
    first_detection_number: int
    # Per slot, the signals of the traits' slot members in their listed order.
    slots: tuple[tuple[Signal, ...], ...]


@dataclasses.dataclass(frozen=True)
class Group:
    name: str
    index: int
    data_id: int
    packing_index: int
    payload_bytes: int
    signals: tuple[Signal, ...]
    signal_start_index: int
    # The literal start of its entry's name pattern (the whole name for a single group).
    family_prefix: str = ""
    detection_traits: Optional[DetectionTraits] = None
    # The CAN FD frame that carries the group on a bus (tools only): identifier and length.
    can_id: Optional[int] = None
    frame_bytes: Optional[int] = None
    # What the group holds, in a sentence (the DBC file's message comment); may be empty.
    comment: str = ""

    @property
    def data_length(self) -> int:
        return 8 * self.payload_bytes

    @property
    def storage_size(self) -> int:
        return 8 * len(self.signals)


@dataclasses.dataclass(frozen=True)
class E2eParameters:
    profile: str
    data_id_mode: str
    offset: int
    max_delta_counter: int


@dataclasses.dataclass(frozen=True)
class AdapterParameters:
    client_name: str  # client of the signal communication layer, prefix of the property names
    domain: str
    log_context: str


@dataclasses.dataclass(frozen=True)
class HalParameters:
    interface_id: str
    instance_id: str


@dataclasses.dataclass(frozen=True)
class Database:
    component: str
    source: str  # description path as written into the generated files
    e2e: E2eParameters
    groups: tuple[Group, ...]
    adapter: Optional[AdapterParameters] = None  # no signal adapter without it
    hal: Optional[HalParameters] = None  # no HAL files from the templates without it
    # Per detection group, in group index order: the part of its name after the family prefix as
    # written in type names, and as written in member and accessor names, as in
    # ("000To004", "000to004").
    detection_name_parts: tuple[tuple[str, str], ...] = ()

    @property
    def signal_count(self) -> int:
        return sum(len(group.signals) for group in self.groups)

    @property
    def detection_groups(self) -> tuple[Group, ...]:
        return tuple(group for group in self.groups if group.detection_traits)

    @property
    def has_frames(self) -> bool:
        return self.groups[0].can_id is not None

    @property
    def enumerations(self) -> tuple[Enumeration, ...]:
        """The enumerations of the enumerated signals, in order of first use."""
        seen: dict[str, Enumeration] = {}
        for group in self.groups:
            for signal in group.signals:
                if signal.enumeration is not None:
                    seen.setdefault(signal.enumeration.name, signal.enumeration)
        return tuple(seen.values())

    @property
    def command(self) -> str:
        default = display_path(DEFAULT_DB)
        return f"python3 {TOOL_PATH}" + ("" if self.source == default else f" --db {self.source}")
