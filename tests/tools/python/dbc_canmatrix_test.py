#!/usr/bin/python3
"""The DBC file of `fsrl db --dbc`, read by canmatrix, a DBC implementation that nobody here wrote.

canmatrix loads the file, and its messages are checked against the signal database description
(tools/codegen/signal_database.toml) read here on its own, with the frame rules of the tools: standard
identifiers from 0x600 upward in group order, each frame the smallest CAN FD length that holds its
group. Then canmatrix decodes every publication of a simulated capture (100 scans, every fault
option) and each of its signals must equal what `fsrl decode --format jsonl` gives: integers and
enumerators exactly; physical values within two units in the last place of a double at the
magnitude of raw * factor or offset, whichever is larger (canmatrix computes in decimal
arithmetic, fsrl in double precision with one rounding for the product and one for the sum).

Run by CTest with /usr/bin/python3, the interpreter that Debian's python3-canmatrix belongs to:
    FSRL_BINARY=build/tools/fsrl/fsrl FSRL_WORK_DIR=/tmp/x /usr/bin/python3 dbc_canmatrix_test.py
"""

import decimal
import json
import math
import os
import pathlib
import subprocess
import sys
import tomllib
import unittest

try:
    import canmatrix.formats
except ImportError as error:
    sys.exit(f"FAIL: canmatrix is missing ({error}). Install Debian's python3-canmatrix: "
             f"sudo apt-get install python3-canmatrix (or run scripts/install-deps.sh), "
             f"and run this test with /usr/bin/python3.")

REPO = pathlib.Path(__file__).resolve().parents[3]
DESCRIPTION = REPO / "tools/codegen/signal_database.toml"
FSRL = os.environ.get("FSRL_BINARY", "")
WORK = pathlib.Path(os.environ.get("FSRL_WORK_DIR", "/tmp/fsrl-dbc-canmatrix"))

CAN_FD_LENGTHS = (0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64)
FIRST_ID = 0x600
SCANS = 100
FAULTS = ["--corrupt-rate", "0.05", "--drop-rate", "0.05", "--counter-jump", "40",
          "--silence-from", "70", "--silence-scans", "3"]


# ------------------------------------------------------------------ the model


def model_groups():
    """The groups of the description, in group order: name, payload bytes, Data ID, comment and
    signals (name -> dict of start, bits, factor, offset, min, max, enum)."""
    description = tomllib.loads(DESCRIPTION.read_text())
    enums = description["enums"]
    max_delta = description["e2e"]["max_delta_counter"]
    groups = []
    for entry in description["groups"]:
        count = entry.get("count", 1)
        slots = entry.get("slots", 0)
        for n in range(count):
            first = n * max(slots, 1)
            last = first + max(slots, 1) - 1
            name = entry["name"].format(first=first, last=last) if count > 1 else entry["name"]
            signals = {}
            plain = [r for r in entry["roles"] if "stride" not in r]
            slotted = [r for r in entry["roles"] if "stride" in r]
            layout = [(r, None) for r in plain] + [(r, s) for s in range(slots) for r in slotted]
            for role, slot in layout:
                bit = role["bit"] + (role["stride"] * slot if slot is not None else 0)
                scaled = role["type"] == "FLOAT"
                signals[name + role["role"] + ("" if slot is None else str(slot))] = {
                    "start": bit, "bits": role["bits"],
                    "factor": role["scale"] if scaled else 1, "offset": role["offset"] if scaled else 0,
                    "min": role["min"], "max": role["max"],
                    "enum": enums[role["enum"]] if role["type"] == "ENUMERATED" else None,
                }
            groups.append({
                "name": name, "payload": entry["payload_bytes"], "data_id": entry["data_id"] + n,
                "max_delta": max_delta,
                "comment": entry.get("comment", "").format(first=first, last=last),
                "signals": signals,
            })
    return groups


def frame_length(payload):
    return next(n for n in CAN_FD_LENGTHS if n >= payload)


# ------------------------------------------------------------------- helpers


def run_fsrl(*args):
    result = subprocess.run([FSRL, *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"fsrl {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def load_dbc(path):
    matrix = canmatrix.formats.loadp_flat(str(path))
    if matrix is None:
        raise AssertionError(f"canmatrix could not load {path}")
    return matrix


def decimal_of(value):
    return value if isinstance(value, decimal.Decimal) else decimal.Decimal(str(value))


def read_capture(path):
    """(t_us, group, payload bytes) of every publication line of a capture."""
    records = []
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        t_us, group, payload = line.split()
        records.append((int(t_us), group, bytes.fromhex(payload)))
    return records


def setUpModule():
    if not FSRL or not pathlib.Path(FSRL).is_file():
        raise AssertionError(f"FSRL_BINARY must name the fsrl program, got '{FSRL}'")
    WORK.mkdir(parents=True, exist_ok=True)


# --------------------------------------------------------------------- tests


class DbcMatchesTheDescription(unittest.TestCase):
    """Every group is a message whose layout, attributes and value tables are the description's."""

    @classmethod
    def setUpClass(cls):
        cls.path = WORK / "fsrl.dbc"
        run_fsrl("db", "--dbc", str(cls.path))
        cls.matrix = load_dbc(cls.path)
        cls.groups = model_groups()

    def test_the_file_is_the_same_on_every_run(self):
        self.assertEqual(run_fsrl("db", "--dbc"), self.path.read_text())

    def test_one_can_fd_message_per_group_with_its_frame_and_e2e_parameters(self):
        self.assertEqual([frame.name for frame in self.matrix.frames],
                         [group["name"] for group in self.groups])
        for index, group in enumerate(self.groups):
            with self.subTest(group=group["name"]):
                frame = self.matrix.frame_by_name(group["name"])
                self.assertEqual(frame.arbitration_id.id, FIRST_ID + index)
                self.assertFalse(frame.arbitration_id.extended)
                self.assertEqual(frame.size, frame_length(group["payload"]))
                self.assertTrue(frame.is_fd)
                self.assertEqual(frame.attributes["VFrameFormat"], "StandardCAN_FD")
                self.assertEqual(frame.transmitters, ["FSRL"])
                self.assertEqual(int(frame.attributes["E2EDataID"]), group["data_id"])
                self.assertEqual(int(frame.attributes["E2EDataLength"]), 8 * group["payload"])
                self.assertEqual(int(frame.attributes["E2EMaxDeltaCounter"]), group["max_delta"])
                self.assertEqual(int(frame.attributes["E2EOffset"]), 0)
                self.assertEqual(frame.attributes["E2EProfile"], "PROFILE_05")
                self.assertTrue(group["comment"])
                self.assertEqual(frame.comment, group["comment"])

    def test_every_signal_has_the_bits_scaling_limits_and_values_of_the_description(self):
        for group in self.groups:
            frame = self.matrix.frame_by_name(group["name"])
            self.assertEqual(sorted(signal.name for signal in frame.signals),
                             sorted(group["signals"]), group["name"])
            for signal in frame.signals:
                want = group["signals"][signal.name]
                with self.subTest(signal=signal.name):
                    self.assertEqual(signal.start_bit, want["start"])
                    self.assertEqual(signal.size, want["bits"])
                    self.assertTrue(signal.is_little_endian)
                    self.assertFalse(signal.is_signed)
                    self.assertFalse(signal.is_float)
                    self.assertEqual(signal.factor, decimal_of(want["factor"]))
                    self.assertEqual(signal.offset, decimal_of(want["offset"]))
                    self.assertEqual(signal.min, decimal_of(want["min"]))
                    self.assertEqual(signal.max, decimal_of(want["max"]))
                    enum = want["enum"]
                    expected = {} if enum is None else {v: k for k, v in enum.items()}
                    self.assertEqual(dict(signal.values), expected)

    def test_a_frame_map_moves_messages_to_its_identifiers(self):
        mapping = WORK / "override.map"
        mapping.write_text("# two groups elsewhere\nRSDS4SigSts1 0x1ABCDE\nRSDS4Obj00To01 0x123\n")
        path = WORK / "override.dbc"
        run_fsrl("db", "--dbc", str(path), "--frame-map", str(mapping))
        matrix = load_dbc(path)
        status = matrix.frame_by_name("RSDS4SigSts1")
        self.assertEqual((status.arbitration_id.id, status.arbitration_id.extended), (0x1ABCDE, True))
        self.assertEqual(status.attributes["VFrameFormat"], "ExtendedCAN_FD")
        self.assertTrue(status.comment)
        self.assertEqual(len(status.signals), len(self.matrix.frame_by_name("RSDS4SigSts1").signals))
        objects = matrix.frame_by_name("RSDS4Obj00To01")
        self.assertEqual((objects.arbitration_id.id, objects.arbitration_id.extended), (0x123, False))
        self.assertEqual(objects.attributes["VFrameFormat"], "StandardCAN_FD")
        untouched = matrix.frame_by_name("RSDS4SigSts2")
        self.assertEqual(untouched.arbitration_id.id, 0x633)


class DbcCommandErrors(unittest.TestCase):
    """A bad frame map is bad input (exit 2) and a file that cannot be written a failure (exit 1),
    each with a message that names the file."""

    def run_failing(self, *args):
        return subprocess.run([FSRL, *args], capture_output=True, text=True)

    def test_a_bad_frame_map_is_refused_with_its_line(self):
        mapping = WORK / "bad.map"
        mapping.write_text("RSDS4SigSts1 0x100\nRSDS4SigSts2 0x100\n")
        result = self.run_failing("db", "--dbc", "--frame-map", str(mapping))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn(f"{mapping}:2: identifier 0x100 of RSDS4SigSts2 is also that of RSDS4SigSts1",
                      result.stderr)

    def test_a_file_whose_folder_is_missing_is_refused_as_bad_usage(self):
        path = WORK / "no-such-folder" / "radar.dbc"
        result = self.run_failing("db", "--dbc", str(path))
        self.assertEqual(result.returncode, 2)
        self.assertIn(str(path), result.stderr)
        self.assertFalse(path.parent.exists())


class CanmatrixDecodesAsFsrlDoes(unittest.TestCase):
    """canmatrix's decode of every publication of a faulty simulated capture is fsrl's."""

    def test_every_signal_of_every_publication(self):
        dbc = WORK / "decode.dbc"
        capture = WORK / "faults.capture"
        run_fsrl("db", "--dbc", str(dbc))
        run_fsrl("simulate", "--scans", str(SCANS), "--seed", "7", "--out", str(capture), *FAULTS)
        matrix = load_dbc(dbc)
        records = read_capture(capture)
        decoded = [json.loads(line) for line in
                   run_fsrl("decode", "--format", "jsonl", str(capture)).splitlines()]
        self.assertEqual(len(decoded), len(records))
        groups_seen = set()
        rejected = 0
        worst = 0.0
        compared = 0
        for (t_us, group, payload), ours in zip(records, decoded):
            self.assertEqual((ours["t_us"], ours["group"]), (t_us, group))
            frame = matrix.frame_by_name(group)
            theirs = frame.decode(payload + bytes(frame.size - len(payload)))
            self.assertEqual(set(theirs), set(ours["signals"]), group)
            groups_seen.add(group)
            rejected += not ours["accepted"]
            for name, value in ours["signals"].items():
                signal = theirs[name]
                compared += 1
                where = f"{name} at {t_us} us"
                if signal.signal.values:
                    expected = signal.signal.values.get(int(signal.raw_value), int(signal.raw_value))
                    self.assertEqual(value, expected, where)
                elif signal.signal.factor == 1 and signal.signal.offset == 0:
                    self.assertEqual(value, int(signal.raw_value), where)
                else:
                    exact = decimal_of(signal.phys_value)
                    scale = max(abs(signal.raw_value * signal.signal.factor),
                                abs(signal.signal.offset))
                    bound = 2 * math.ulp(float(scale))
                    error = abs(float(decimal_of(value) - exact))
                    worst = max(worst, error / math.ulp(float(scale)) if scale else 0.0)
                    self.assertLessEqual(error, bound, f"{where}: fsrl {value!r}, canmatrix {exact}")
        self.assertEqual(len(groups_seen), len(model_groups()), "every group was compared")
        self.assertGreater(rejected, 0, "the faults reached the capture")
        print(f"\n{len(records)} publications, {compared} signal values compared, {rejected} "
              f"rejected by the E2E check; largest difference {worst:.2f} units in the last place",
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
