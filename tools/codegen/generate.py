#!/usr/bin/env python3
"""Expands the signal database description into the HAL's generated C++ files and the tools' tables.

The description (TOML, default tools/codegen/signal_database.toml) lists the signal groups, their
signals and the enumerations, and optionally the signal adapter's client ([adapter]) and the
HAL's registration ids ([hal]). The work is done by the package fsrlgen beside this file (see
fsrlgen/__init__.py): the description is loaded into a model and checked against every rule of
the database, the templates below tools/codegen/templates/ are checked, and only then is every
output rendered and written. A description whose groups have CAN frames also gets the fsrl
tools' frame table (tools/recording/gen/) and DBC tables (tools/fsrl/gen/).

    python3 tools/codegen/generate.py              write the files into the repository
    python3 tools/codegen/generate.py --out DIR    write the same tree below DIR
    python3 tools/codegen/generate.py --check      regenerate into a scratch folder and
                                                   compare; exit 1 with a diff on mismatch
    --db FILE                                      another description (test fixtures)

Exit 2 when the description or a template is invalid or unreadable. Standard library only. The
output depends on the description alone: no time stamps, no paths of the machine it runs on.
"""

import sys

from fsrlgen.cli import main

if __name__ == "__main__":
    sys.exit(main())
