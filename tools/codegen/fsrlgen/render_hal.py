"""The HAL's handle, descriptor base and Initial descriptor in autogen/hal/: the sources below
templates/hal/, those with placeholders filled with the registration ids of the description,
the others copied as they are."""

from __future__ import annotations

from typing import Callable

from .model import Database
from .render_common import template_line
from .templates import copy_source, fill_template

# The HAL sources below templates/hal/ that hold the registration ids as placeholders.
HAL_FILLED = (
    "include/frontsideradarlefthal_p.h",
    "include/initialfrontsideradarlefthal.h",
)
# The HAL sources below templates/hal/ that are copied as they are.
HAL_COPIED = (
    "include/frontsideradarlefthal.h",
    "src/frontsideradarlefthal.cpp",
    "src/initialfrontsideradarlefthal.cpp",
    "src/initialfrontsideradarlefthal_p.cpp",
)
# Every HAL source, written into autogen/hal/ at the same relative path.
HAL_TEMPLATES = (
    "include/frontsideradarlefthal.h",
    "include/frontsideradarlefthal_p.h",
    "include/initialfrontsideradarlefthal.h",
    "src/frontsideradarlefthal.cpp",
    "src/initialfrontsideradarlefthal.cpp",
    "src/initialfrontsideradarlefthal_p.cpp",
)
HAL_PLACEHOLDERS = frozenset({"INTERFACE_ID", "INSTANCE_ID"})

# Each source below templates/ with the placeholders it may hold (none for a copied one).
TEMPLATES = {**{f"hal/{relative}": HAL_PLACEHOLDERS for relative in HAL_FILLED},
             **{f"hal/{relative}": frozenset() for relative in HAL_COPIED}}


def render_hal_file(relative: str) -> Callable[[Database], str]:
    template = f"hal/{relative}"

    def render(db: Database) -> str:
        if relative in HAL_COPIED:
            return template_line(template, db) + copy_source(template)
        values = {"INTERFACE_ID": db.hal.interface_id, "INSTANCE_ID": db.hal.instance_id}
        return template_line(template, db) + fill_template(template, values)
    return render
