"""The signal adapter (<component>_signal_adapter.h and .cpp): the templates below
templates/signal_adapter/ with the code of every group filled in."""

from __future__ import annotations

from .model import Database, Group, member_name
from .render_common import generated_line, include_guard
from .render_records import RecordLayout, layout_macro, record_layouts
from .templates import fill_template


def adapter_paths(db: Database) -> tuple[str, str]:
    return (f"{db.component}_signal_adapter.h", f"{db.component}_signal_adapter.cpp")


def _lines(items) -> str:
    return "".join(f"{item}\n" for item in items)


# The placeholders of the signal adapter's templates: the names _adapter_values gives values.
ADAPTER_PLACEHOLDERS = frozenset({
    "COMPONENT", "GUARD", "GROUP_COUNT", "CLIENT_NAME", "DOMAIN", "LOG_CONTEXT", "GROUP_NAMES",
    "GROUP_INDEX_CONSTANTS", "ACCESSOR_DECLARATIONS", "COPY_TO_DECLARATIONS", "OWNER_MEMBERS",
    "GROUP_MEMBERS", "GROUP_BINDINGS", "GROUP_MEMBER_TABLE", "ACCESSOR_DEFINITIONS",
    "LAYOUT_FILLS", "COPY_TO_DEFINITIONS"})
ADAPTER_HEADER_TEMPLATE = "signal_adapter/signal_adapter.h.in"
ADAPTER_SOURCE_TEMPLATE = "signal_adapter/signal_adapter.cpp.in"
# Each template below templates/ with the placeholders it may hold.
TEMPLATES = {ADAPTER_HEADER_TEMPLATE: ADAPTER_PLACEHOLDERS,
             ADAPTER_SOURCE_TEMPLATE: ADAPTER_PLACEHOLDERS}


def _adapter_values(db: Database) -> dict[str, str]:
    a = db.adapter
    groups = db.groups
    layouts = record_layouts(db)
    fills = {g.name: layout.fill for layout in layouts for g in layout.groups}
    return {
        "COMPONENT": db.component,
        "GUARD": include_guard(db, "signal_adapter"),
        "GROUP_COUNT": str(len(groups)),
        "CLIENT_NAME": a.client_name,
        "DOMAIN": a.domain,
        "LOG_CONTEXT": a.log_context,
        "GROUP_NAMES": _lines(f'    "{g.name}",' for g in groups),
        "GROUP_INDEX_CONSTANTS": _lines(
            f"inline constexpr std::size_t kConsumedGroupIndex{g.name} = {g.index}U;"
            for g in groups),
        "ACCESSOR_DECLARATIONS": _lines(
            f"    [[nodiscard]] std::shared_ptr<Property<types::{g.name}>> "
            f"{member_name(g.name)}() const;" for g in groups),
        "COPY_TO_DECLARATIONS": _lines(_copy_to_declaration(g) for g in groups),
        "OWNER_MEMBERS": _lines(
            f"    orx::afw::core::PropertyOwner<Property<types::{g.name}>> "
            f"{member_name(g.name)}_;" for g in groups),
        "GROUP_MEMBERS": _lines(_group_members(g) for g in groups),
        "GROUP_BINDINGS": "".join(_group_binding(db, g) for g in groups),
        "GROUP_MEMBER_TABLE": _lines(
            f"        {{&Impl::{g.name.lower()}_db_info_, &Impl::{g.name.lower()}_e2e_protection_,\n"
            f"         &{fills[g.name]}}}," for g in groups),
        "ACCESSOR_DEFINITIONS": "".join(_accessor_definition(g) for g in groups),
        "LAYOUT_FILLS": "".join(_layout_fill(db, layout) for layout in layouts),
        "COPY_TO_DEFINITIONS": "".join(_copy_to_definition(g) for g in groups),
    }


def _copy_to_declaration(group: Group) -> str:
    head = f"    static void CopyTo_{group.name}("
    return (f"{head}types::{group.name}& record,\n"
            f"{' ' * len(head)}const orx::e2e::SignalStorageBuffer& storage) noexcept;")


def _group_members(group: Group) -> str:
    low = group.name.lower()
    return (f"    const orx::e2e::SignalGroupContext {low}_db_info_{{\n"
            f"        GroupContext(kConsumedGroupIndex{group.name})}};\n"
            f"    orx::e2e::E2eProtectionProfile5Ptr {low}_e2e_protection_;")


def _group_binding(db: Database, group: Group) -> str:
    low = group.name.lower()
    return f"""
template <>
struct SignalAdapter::Impl::Group<kConsumedGroupIndex{group.name}> {{
    using Record = types::{group.name};
    static constexpr auto kOwner = &Impl::{member_name(group.name)}_;
    static constexpr std::string_view kPropertyName{{
        "{db.adapter.client_name}.{low}"}};
}};
"""


def _accessor_definition(group: Group) -> str:
    accessor = member_name(group.name)
    return f"""std::shared_ptr<SignalAdapter::Property<types::{group.name}>>
SignalAdapter::{accessor}() const {{
    return impl_->{accessor}_.property();
}}

"""


def _layout_fill(db: Database, layout: RecordLayout) -> str:
    """The filling of a layout's records, through the layout's member list in the records
    header."""
    first = layout.groups[0]
    first_args = f"{first.name}, {member_name(first.name)}"
    return f"""
// Layout {layout.number}, kept out of line: one copy serves every record of the layout.
[[gnu::noinline]] void {layout.fill}(
    void* record, const orx::e2e::SignalStorageBuffer& storage) noexcept {{
    unsigned char* const bytes = static_cast<unsigned char*>(record);
    const SignalAdapter_SignalValue* const slots = storage.data.data();
    {layout_macro(db, layout)}(SIGNAL_ADAPTER_STORE_MEMBER,
        {first_args}, {first_args})
}}
"""


def _copy_to_definition(group: Group) -> str:
    # Through the table, so that the filling that value reads use is the one named here.
    return f"""
void SignalAdapter::Impl::CopyTo_{group.name}(
    types::{group.name}& record, const orx::e2e::SignalStorageBuffer& storage) noexcept {{
    kGroupMembers[kConsumedGroupIndex{group.name}].fill(&record, storage);
}}
"""


def render_adapter_header(db: Database) -> str:
    return generated_line(db) + fill_template(ADAPTER_HEADER_TEMPLATE,
                                              _adapter_values(db))


def render_adapter_source(db: Database) -> str:
    return generated_line(db) + fill_template(ADAPTER_SOURCE_TEMPLATE,
                                              _adapter_values(db))
