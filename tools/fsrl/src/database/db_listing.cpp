// The signal database as a table or as JSON.
#include "fsrl/tool/db_listing.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "dbc_tables.h"
#include "fsrl/radar_sim/signal_database.h"

namespace fsrl::tool {
namespace {

std::string_view ValueType(std::uint8_t type) {
    switch (type) {
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_SIGNED_INTEGER:
            return "SIGNED_INTEGER";
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED:
            return "ENUMERATED";
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER:
            return "UNSIGNED_INTEGER";
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT:
            return "FLOAT";
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_BYTE_ARRAY:
            return "BYTE_ARRAY";
        default:
            return "UNKNOWN";
    }
}

bool IsFloat(const SignalAdapter_Signal& signal) {
    return signal.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT;
}

bool LimitsChecked(const SignalAdapter_Signal& signal) {
    return (signal.flags & SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC) == 0;
}

// Scale and offset are doubles for scaled signals, integers otherwise.
bool IsScaled(const SignalAdapter_Signal& signal) {
    return (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT) != 0;
}

// The shortest text that reads back as the same double.
std::string Number(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string{text.data(), end};
}

std::string Limit(const SignalAdapter_Signal& signal, SignalAdapter_SignalValue value) {
    return IsFloat(signal) ? Number(value.double_float) : std::to_string(value.unsigned_int);
}
std::string Scaling(const SignalAdapter_Signal& signal, SignalAdapter_SignalValue value) {
    return IsScaled(signal) ? Number(value.double_float) : std::to_string(value.unsigned_int);
}

std::string_view ByteOrder(const SignalAdapter_Signal& signal) {
    return (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN) != 0 ? "little_endian"
                                                                                  : "big_endian";
}

// The HAL reads the 40 detection groups and the two status groups; the
// object groups reach its signal adapter, but no processing call reads them.
bool ReadByHal(std::size_t group) {
    return group < radar_sim::kFirstObjectGroup || group >= radar_sim::kStatus1Group;
}

// The enumeration of signal `k` of `group`, or nullptr.
const dbc_tables::DbcEnumeration* Enumeration(const SignalAdapter_SignalGroup& group,
                                              std::size_t k) {
    return dbc_tables::EnumerationOf(group.signal_start_index + k);
}

template <typename Visit>
void ForGroups(std::optional<std::size_t> only, Visit&& visit) {
    for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
        if (!only || *only == group) {
            visit(group, radar_sim::GroupEntry(group), radar_sim::GroupSignals(group));
        }
    }
}

// One line of the signal table, each cell starting at its column.
void Row(std::string& out, const std::array<std::string, 9>& cells) {
    static constexpr std::array<std::size_t, 9> kColumns{2U,   44U,  54U,  72U, 88U,
                                                         100U, 112U, 134U, 147U};
    const std::size_t line_start = out.size();
    for (std::size_t i = 0U; i < cells.size(); ++i) {
        const std::size_t used = out.size() - line_start;
        out.append(used < kColumns[i] ? kColumns[i] - used : 1U, ' ');
        out += cells[i];
    }
    out += '\n';
}

}  // namespace

std::string DatabaseTable(std::optional<std::size_t> only) {
    std::string out;
    ForGroups(only, [&](std::size_t index, const SignalAdapter_SignalGroup& group,
                        const SignalAdapter_Signal* signals) {
        std::array<char, 160> head{};
        std::snprintf(head.data(), head.size(),
                      "%s  index %zu  data id 0x%04X  %u bytes  %u signals  max delta counter %u"
                      "  %s\n",
                      std::string{radar_sim::GroupName(index)}.c_str(), index,
                      static_cast<unsigned>(group.data_id),
                      static_cast<unsigned>(group.data_length / 8U),
                      static_cast<unsigned>(group.nbr_of_signals),
                      static_cast<unsigned>(group.max_delta_counter),
                      ReadByHal(index) ? "read by the HAL" : "not read by the HAL");
        if (!out.empty()) {
            out += '\n';
        }
        out += head.data();
        Row(out,
            {"signal", "bits", "type", "scale", "offset", "min", "max", "limits", "byte order"});
        for (std::size_t k = 0U; k < group.nbr_of_signals; ++k) {
            const SignalAdapter_Signal& s = signals[k];
            const int first = s.value_relative_bit_offset;
            const int last = first + static_cast<int>(s.value_bit_length) - 1;
            Row(out, {std::string{radar_sim::SignalName(s)},
                      std::to_string(first) + ".." + std::to_string(last),
                      std::string{ValueType(s.value_type)},
                      Scaling(s, s.value_factor_offset.scale_factor),
                      Scaling(s, s.value_factor_offset.offset), Limit(s, s.value_min_max.min),
                      Limit(s, s.value_min_max.max), LimitsChecked(s) ? "checked" : "not checked",
                      std::string{ByteOrder(s)}});
            if (const auto* enumeration = Enumeration(group, k); enumeration != nullptr) {
                out += "    " + std::string{enumeration->name} + ":";
                for (std::size_t e = 0U; e < enumeration->count; ++e) {
                    const auto& enumerator = dbc_tables::kEnumerators[enumeration->first + e];
                    out += (e == 0U ? " " : ", ") + std::to_string(enumerator.value) + " " +
                           std::string{enumerator.name};
                }
                out += '\n';
            }
        }
    });
    return out;
}

nlohmann::ordered_json DatabaseJson(std::optional<std::size_t> only) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    ForGroups(only, [&](std::size_t index, const SignalAdapter_SignalGroup& group,
                        const SignalAdapter_Signal* signals) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t k = 0U; k < group.nbr_of_signals; ++k) {
            const SignalAdapter_Signal& s = signals[k];
            const auto value = [&](SignalAdapter_SignalValue v, bool as_double) {
                return as_double ? nlohmann::ordered_json(v.double_float)
                                 : nlohmann::ordered_json(v.unsigned_int);
            };
            nlohmann::ordered_json signal = {
                {"name", std::string{radar_sim::SignalName(s)}},
                {"bit_offset", s.value_relative_bit_offset},
                {"bits", s.value_bit_length},
                {"byte_order", std::string{ByteOrder(s)}},
                {"value_type", std::string{ValueType(s.value_type)}},
                {"byte_length", s.value_byte_length},
                {"scale", value(s.value_factor_offset.scale_factor, IsScaled(s))},
                {"offset", value(s.value_factor_offset.offset, IsScaled(s))},
                {"min", value(s.value_min_max.min, IsFloat(s))},
                {"max", value(s.value_min_max.max, IsFloat(s))},
                {"limits_checked", LimitsChecked(s)},
            };
            if (const auto* enumeration = Enumeration(group, k); enumeration != nullptr) {
                nlohmann::ordered_json enumerators = nlohmann::ordered_json::array();
                for (std::size_t e = 0U; e < enumeration->count; ++e) {
                    const auto& enumerator = dbc_tables::kEnumerators[enumeration->first + e];
                    enumerators.push_back(
                        {{"name", std::string{enumerator.name}}, {"value", enumerator.value}});
                }
                signal["enumeration"] = std::string{enumeration->name};
                signal["enumerators"] = std::move(enumerators);
            }
            list.push_back(std::move(signal));
        }
        groups.push_back({
            {"index", index},
            {"name", std::string{radar_sim::GroupName(index)}},
            {"data_id", group.data_id},
            {"payload_bytes", group.data_length / 8U},
            {"data_length_bits", group.data_length},
            {"e2e_profile", static_cast<int>(group.profile_name)},
            {"max_delta_counter", group.max_delta_counter},
            {"read_by_hal", ReadByHal(index)},
            {"signals", std::move(list)},
        });
    });
    return {{"schema_version", kDatabaseSchemaVersion}, {"groups", std::move(groups)}};
}

}  // namespace fsrl::tool
