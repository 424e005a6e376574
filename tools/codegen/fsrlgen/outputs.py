"""The list of output files, and writing them or comparing them with the files on disk.

To add an output, write a render function taking the Database and returning the file's text,
and add it to OUTPUTS."""

from __future__ import annotations

import dataclasses
import difflib
import pathlib
import sys
import tempfile
from typing import Callable

from .model import Database
from .paths import TOOL_PATH
from . import render_adapter, render_hal
from .render_adapter import adapter_paths, render_adapter_header, render_adapter_source
from .render_common import header_paths
from .render_hal import HAL_TEMPLATES, render_hal_file
from .render_records import render_signal_groups_header
from .render_tables import render_database_header, render_database_source
from .render_tools import CAN_FRAMES_PATH, DBC_TABLES_PATH, render_can_frames, render_dbc_tables


@dataclasses.dataclass(frozen=True)
class Output:
    path: Callable[[Database], str]  # relative to the output root
    render: Callable[[Database], str]
    # Whether the description asks for this output.
    wanted: Callable[[Database], bool] = lambda db: True


def _has_adapter(db: Database) -> bool:
    return db.adapter is not None


def _has_hal(db: Database) -> bool:
    return db.hal is not None


def _has_frames(db: Database) -> bool:
    return db.has_frames


OUTPUTS = (
    Output(lambda db: f"autogen/signal_adapters/include/{header_paths(db)[0]}",
           render_signal_groups_header),
    Output(lambda db: f"autogen/signal_adapters/include/{header_paths(db)[1]}",
           render_database_header),
    Output(lambda db: f"autogen/signal_adapters/src/{db.component}_e2e_database.cpp",
           render_database_source),
    Output(lambda db: f"autogen/signal_adapters/include/{adapter_paths(db)[0]}",
           render_adapter_header, _has_adapter),
    Output(lambda db: f"autogen/signal_adapters/src/{adapter_paths(db)[1]}",
           render_adapter_source, _has_adapter),
) + tuple(Output(lambda db, r=relative: f"autogen/hal/{r}", render_hal_file(relative), _has_hal)
          for relative in HAL_TEMPLATES) + (
    Output(lambda db: CAN_FRAMES_PATH, render_can_frames, _has_frames),
    Output(lambda db: DBC_TABLES_PATH, render_dbc_tables, _has_frames),
)


# Every source below templates/ that an output uses, with the placeholders it may hold.
TEMPLATES = {**render_adapter.TEMPLATES, **render_hal.TEMPLATES}


def render_all(db: Database) -> dict[str, str]:
    """Relative path -> text of every output file. The database was checked when it was loaded
    and the templates by check_templates, so rendering refuses nothing."""
    return {output.path(db): output.render(db) for output in OUTPUTS if output.wanted(db)}


def write_all(files: dict[str, str], root: pathlib.Path) -> None:
    for relative, text in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode("utf-8"))


def check_all(files: dict[str, str], root: pathlib.Path, report=sys.stdout) -> bool:
    """Regenerates into a scratch folder and compares byte for byte with the files
    below root; prints a diff of every difference. True when all are equal."""
    equal = True
    with tempfile.TemporaryDirectory(prefix="fsrl-codegen-") as scratch:
        scratch_root = pathlib.Path(scratch)
        write_all(files, scratch_root)
        for relative in files:
            fresh = (scratch_root / relative).read_bytes()
            existing_path = root / relative
            if not existing_path.is_file():
                report.write(f"{relative}: missing, run {TOOL_PATH}\n")
                equal = False
                continue
            existing = existing_path.read_bytes()
            if existing == fresh:
                continue
            equal = False
            diff = difflib.unified_diff(
                existing.decode("utf-8", "replace").splitlines(keepends=True),
                fresh.decode("utf-8", "replace").splitlines(keepends=True),
                fromfile=f"{relative} (checked in)", tofile=f"{relative} (generated)")
            report.writelines(diff)
            report.write(f"{relative}: differs from the generated file\n")
    return equal
