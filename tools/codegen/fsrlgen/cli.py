"""The command line of tools/codegen/generate.py: load and check the description, check the
templates, render every output, then write the files or compare them with those on disk."""

from __future__ import annotations

import argparse
import pathlib
import sys
from typing import Optional

from .load import load_database
from .model import DatabaseError
from .outputs import TEMPLATES, check_all, render_all, write_all
from .paths import DEFAULT_DB, REPO_ROOT
from .templates import TemplateError, check_templates

DESCRIPTION = ("Expands the signal database description into the HAL's generated C++ files and "
               "the tools' tables.")


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=DESCRIPTION)
    parser.add_argument("--db", type=pathlib.Path, default=DEFAULT_DB,
                        help="signal database description (default: %(default)s)")
    parser.add_argument("--out", type=pathlib.Path, default=None,
                        help="root below which the files are written (default: the repository)")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files below the root instead of writing them")
    args = parser.parse_args(argv)
    # Every check, of the description and of the templates, before anything is rendered.
    try:
        db = load_database(args.db)
        check_templates(TEMPLATES)
        files = render_all(db)
    except (DatabaseError, TemplateError, OSError) as error:
        print(f"generate.py: {error}", file=sys.stderr)
        return 2
    root = args.out if args.out is not None else REPO_ROOT
    if args.check:
        if not check_all(files, root):
            print(f"generate.py: generated files are out of date; run {db.command}",
                  file=sys.stderr)
            return 1
        return 0
    write_all(files, root)
    return 0
