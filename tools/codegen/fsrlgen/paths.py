"""Where the generator, its default description and its templates lie, and how paths are
written into the generated files: relative to the repository, never as paths of the machine."""

from __future__ import annotations

import pathlib

TOOL_DIR = pathlib.Path(__file__).resolve().parents[1]
REPO_ROOT = TOOL_DIR.parents[1]
DEFAULT_DB = TOOL_DIR / "signal_database.toml"
# The entry point, as the generated files name it.
TOOL_PATH = "tools/codegen/generate.py"
TEMPLATES_DIR = TOOL_DIR / "templates"
TEMPLATES_PATH = "tools/codegen/templates"


def display_path(path: pathlib.Path) -> str:
    path = path.resolve()
    try:
        return path.relative_to(REPO_ROOT).as_posix()
    except ValueError:
        return path.name
