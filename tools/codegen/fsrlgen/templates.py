"""The templates below tools/codegen/templates/ and their @NAME@ placeholders.

A template is C++ text in which each @NAME@ is replaced by the value its renderer gives NAME; a
source without placeholders is copied as it is (see templates/README.md). Each renderer that
uses templates lists them with the names it gives values (an empty set for a source it copies),
and check_templates proves, before anything is rendered, that the templates hold no other.
"""

from __future__ import annotations

import re
from typing import Mapping

from . import paths

PLACEHOLDER = re.compile(r"@([A-Z_]+)@")


class TemplateError(Exception):
    """A template holds a placeholder that its renderer gives no value; the message says which."""


def placeholders(relative: str) -> set[str]:
    """The names of the placeholders in tools/codegen/templates/<relative>."""
    return set(PLACEHOLDER.findall(_read(relative)))


def check_templates(templates: Mapping[str, frozenset[str]]) -> None:
    """Every template of `templates` (relative path -> the names its renderer gives values)
    holds placeholders of those names only; a source copied as it is holds none."""
    for relative, names in templates.items():
        unknown = sorted(placeholders(relative) - names)
        if unknown:
            raise TemplateError(_no_value(relative, unknown[0]))


def fill_template(relative: str, values: dict[str, str]) -> str:
    """The template tools/codegen/templates/<relative> with each @NAME@ replaced by
    values[NAME]. A placeholder that stands alone on its line is replaced together with the
    line, by a block of whole lines."""
    text = _read(relative)
    out = []
    for line in text.splitlines(keepends=True):
        alone = PLACEHOLDER.fullmatch(line.rstrip("\n"))
        if alone:
            out.append(_template_value(relative, values, alone.group(1)))
        else:
            out.append(PLACEHOLDER.sub(
                lambda match: _template_value(relative, values, match.group(1)), line))
    return "".join(out)


def copy_source(relative: str) -> str:
    """The source tools/codegen/templates/<relative> as it is."""
    return _read(relative)


def _read(relative: str) -> str:
    return (paths.TEMPLATES_DIR / relative).read_text(encoding="utf-8")


def _template_value(relative: str, values: dict[str, str], name: str) -> str:
    if name not in values:
        raise TemplateError(_no_value(relative, name))
    return values[name]


def _no_value(relative: str, name: str) -> str:
    return f"template {paths.TEMPLATES_PATH}/{relative}: @{name}@ has no value"
