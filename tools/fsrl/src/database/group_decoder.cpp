// Publications checked and decoded group by group, as the HAL's signal adapter does.
#include "fsrl/tool/group_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <nlohmann/detail/conversions/to_chars.hpp>

#include "dbc_tables.h"
#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/signal_property_status.h"
#include "orx/e2e/check_signal_group.h"

namespace fsrl::tool {

// Takes the index in the whole signal table, not the signal's place in its group. Both kinds of
// miss, a signal without an enumeration and a value without a name, come back as an empty view, so
// ValueJson and AppendValue test only empty() before they fall back to the number.
std::string_view EnumeratorName(std::size_t table_index, std::uint64_t value) noexcept {
    using dbc_tables::DbcEnumerator;
    const dbc_tables::DbcEnumeration* const enumeration = dbc_tables::EnumerationOf(table_index);
    if (enumeration == nullptr) {
        return {};
    }
    // All enumerations share the one kEnumerators array, each as a contiguous run. With first 10
    // and count 3 the search covers entries 10 to 12, and last points at entry 13, which is not
    // this enumeration's.
    const DbcEnumerator* const first = &dbc_tables::kEnumerators[enumeration->first];
    const DbcEnumerator* const last = first + enumeration->count;
    const DbcEnumerator* const found = std::find_if(
        first, last,
        [value](const DbcEnumerator& enumerator) { return enumerator.value == value; });
    // The test for last must come before the dereference, since last lies outside the run. If two
    // enumerators had the same value, the earlier one would be returned.
    return found == last ? std::string_view{} : found->name;
}

namespace {

// A decoded value as JSON: a number, or an enumerator's name.
nlohmann::ordered_json ValueJson(const SignalAdapter_Signal& signal, std::size_t table_index,
                                 SignalAdapter_SignalValue value) {
    // The signal's value_type decides which member of the value is read. AppendValue makes the
    // same choice for the text forms; a type added here must be added there too, or
    // AppendDecodedJson no longer gives the bytes of DecodedJson's dump.
    switch (signal.value_type) {
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT:
            return value.double_float;
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_SIGNED_INTEGER:
            return value.signed_int;
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED: {
            const std::string_view enumerator = EnumeratorName(table_index, value.unsigned_int);
            if (!enumerator.empty()) {
                return enumerator;
            }
            return value.unsigned_int;
        }
        default:
            return value.unsigned_int;
    }
}

// Calls `use(signal name, value as JSON)` for every signal of the group.
template <typename Use>
void ForEachValue(const DecodedGroup& decoded, Use use) {
    const SignalAdapter_SignalGroup& entry = radar_sim::GroupEntry(decoded.group);
    const SignalAdapter_Signal* const signals = radar_sim::GroupSignals(decoded.group);
    // Bounded by the table and by the values held, so a DecodedGroup that Decode has not filled,
    // with its empty values, yields no calls instead of a read past the end.
    for (std::size_t k = 0U; k < entry.nbr_of_signals && k < decoded.values.size(); ++k) {
        // The names come by place in the group, the enumerators by place in the whole signal
        // table. In a group whose signal_start_index is 40, signal 2 is table entry 42.
        use(radar_sim::SignalName(signals[k]),
            ValueJson(signals[k], entry.signal_start_index + k, decoded.values[k]));
    }
}

}  // namespace

// Fills both vectors in group order, one entry per group, so that a group's index finds its
// protection and its storage alike. Decode relies on the two having equal size.
GroupDecoder::GroupDecoder() {
    protections_.reserve(radar_sim::kGroupCount);
    storages_.reserve(radar_sim::kGroupCount);
    for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
        const orx::e2e::SignalGroupContext context = radar_sim::GroupContext(group);
        protections_.push_back(orx::e2e::E2eProtectionProfile5::Create(context));
        if (!protections_.back()) {
            throw std::runtime_error{"cannot check group " +
                                     std::string{radar_sim::GroupName(group)}};
        }
        storages_.push_back(orx::e2e::MakeSignalStorageBuffer(context));
    }
}

const DecodedGroup& GroupDecoder::Decode(std::int64_t t_us, std::size_t group,
                                         const std::uint8_t* payload, std::size_t length) {
    // at() throws std::out_of_range for an unknown group before anything is changed. It also
    // covers the unchecked storages_[group] below, as both vectors have one entry per group.
    orx::e2e::E2eProtectionProfile5& protection = *protections_.at(group);
    orx::e2e::SignalStorageBuffer& storage = storages_[group];
    // What a short delivery lacks reads as zeros, not as the previous publication's bytes.
    const std::size_t received = std::min(length, protection.payload_buffer_length());
    // Calling memcpy with a null pointer is undefined even for zero bytes, so the guard lets an
    // empty delivery come with a null payload.
    if (received != 0U) {
        std::memcpy(protection.payload_buffer(), payload, received);
    }
    // With 20 bytes received for a 32-byte buffer, this clears bytes 20 to 31. For a full delivery
    // the count is zero and nothing is cleared.
    std::memset(protection.payload_buffer() + received, 0,
                protection.payload_buffer_length() - received);
    decoded_.t_us = t_us;
    decoded_.group = group;
    // Keeps the length as given, not the clamped one, so that the output also shows a delivery
    // longer than the buffer.
    decoded_.received_length = length;
    // The check gets the delivered length as well, because after the zero fill the buffer alone no
    // longer tells that bytes were lacking. It uses this group's own protection, so publications
    // of one group must be passed in the order they were received.
    decoded_.verdict = orx::e2e::CheckSignalGroup(radar_sim::GroupContext(group), storage, true,
                                                  protection, length);
    // Read only after the check, which is what brings the protection's last status up to date for
    // this publication.
    decoded_.profile5 = protection.last_status();
    // decoded_ is reused by every call, so the vector keeps its capacity, and a caller who needs a
    // result longer must copy it. The resize makes the count exactly storage.elements, dropping
    // surplus slots or adding zeros.
    decoded_.values.assign(storage.data.begin(), storage.data.end());
    decoded_.values.resize(storage.elements, SignalAdapter_SignalValue::FromUnsigned(0U));
    return decoded_;
}

nlohmann::ordered_json DecodedJson(const DecodedGroup& decoded) {
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    ForEachValue(decoded, [&values](std::string_view name, nlohmann::ordered_json value) {
        values[std::string{name}] = std::move(value);
    });
    // ordered_json keeps the keys in the order written here. AppendDecodedJson spells out the same
    // keys in the same order, so a change to one needs the same change in the other.
    return {{"t_us", decoded.t_us},
            {"group", radar_sim::GroupName(decoded.group)},
            {"e2e", orx::afw::core::ToString(decoded.verdict.second)},
            {"profile5", orx::e2e::ToString(decoded.profile5)},
            {"accepted", decoded.verdict.first == orx::afw::core::ErrorCode::kSuccess},
            {"length", decoded.received_length},
            {"signals", std::move(values)}};
}

namespace {

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
    // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so to_chars
    // cannot run out of room and its error code needs no look. It writes no terminator; the
    // returned pointer marks the end.
    std::array<char, 24> text{};
    out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr);
}

// A double as the JSON library writes it (its shortest round-trip digits,
// "x.0" for whole numbers, "null" when not finite), so that the lines stay
// the same bytes as the library's dump of the same value.
void AppendDouble(std::string& out, double value) {
    // The library's to_chars handles finite numbers only, so infinities and NaN must be turned
    // away before the call.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 64> text{};
    out.append(text.data(),
               nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value));
}

// A JSON string in quotes, escaped as the JSON library escapes it.
void AppendJsonString(std::string& out, std::string_view text) {
    constexpr std::array<char, 16> kHex{'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    // Names need no escaping as a rule: then they go in whole.
    if (std::none_of(text.begin(), text.end(), [](char c) {
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there and count as a control character.
            return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20U;
        })) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20U) {
                    out += "\\u00";
                    out += kHex[byte >> 4U];
                    out += kHex[byte & 0x0FU];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Signal k's value: a number, or an enumerator's name (quoted in JSON).
void AppendValue(std::string& out, const SignalAdapter_Signal& signal, std::size_t table_index,
                 SignalAdapter_SignalValue value, bool json) {
    switch (signal.value_type) {
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT:
            AppendDouble(out, value.double_float);
            return;
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_SIGNED_INTEGER:
            AppendInteger(out, value.signed_int);
            return;
        case SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED: {
            const std::string_view enumerator = EnumeratorName(table_index, value.unsigned_int);
            // A value outside its enumeration is written as a bare number in JSON too, never as a
            // quoted one.
            if (enumerator.empty()) {
                AppendInteger(out, value.unsigned_int);
            } else if (json) {
                AppendJsonString(out, enumerator);
            } else {
                out += enumerator;
            }
            return;
        }
        default:
            AppendInteger(out, value.unsigned_int);
    }
}

// `"Name":` of every signal of every group, by its group and place in it,
// escaped once: the keys of the signals' object.
const std::vector<std::vector<std::string>>& SignalKeys() {
    // Built once, on the first call; initialization of a local static is thread-safe in C++. Later
    // calls only return the reference, which spares escaping every name again for each
    // publication.
    static const std::vector<std::vector<std::string>> keys = [] {
        std::vector<std::vector<std::string>> all(radar_sim::kGroupCount);
        for (std::size_t group = 0U; group < radar_sim::kGroupCount; ++group) {
            const SignalAdapter_Signal* const signals = radar_sim::GroupSignals(group);
            for (std::size_t k = 0U; k < radar_sim::GroupEntry(group).nbr_of_signals; ++k) {
                std::string key;
                AppendJsonString(key, radar_sim::SignalName(signals[k]));
                all[group].push_back(key + ':');
            }
        }
        return all;
    }();
    return keys;
}

}  // namespace

void AppendDecodedJson(std::string& out, const DecodedGroup& decoded) {
    out += "{\"t_us\":";
    AppendInteger(out, decoded.t_us);
    out += ",\"group\":";
    AppendJsonString(out, radar_sim::GroupName(decoded.group));
    out += ",\"e2e\":";
    AppendJsonString(out, orx::afw::core::ToString(decoded.verdict.second));
    out += ",\"profile5\":";
    AppendJsonString(out, orx::e2e::ToString(decoded.profile5));
    out += decoded.verdict.first == orx::afw::core::ErrorCode::kSuccess
               ? ",\"accepted\":true,\"length\":"
               : ",\"accepted\":false,\"length\":";
    AppendInteger(out, decoded.received_length);
    out += ",\"signals\":{";
    const SignalAdapter_SignalGroup& entry = radar_sim::GroupEntry(decoded.group);
    const SignalAdapter_Signal* const signals = radar_sim::GroupSignals(decoded.group);
    // The group's row has one key per signal in table order, so the loop's bound on nbr_of_signals
    // also keeps keys[k] in range.
    const std::vector<std::string>& keys = SignalKeys()[decoded.group];
    for (std::size_t k = 0U; k < entry.nbr_of_signals && k < decoded.values.size(); ++k) {
        if (k != 0U) {
            out += ',';
        }
        out += keys[k];
        AppendValue(out, signals[k], entry.signal_start_index + k, decoded.values[k], true);
    }
    out += "}}";
}

std::string DecodedText(const DecodedGroup& decoded) {
    std::string text;
    AppendDecodedText(text, decoded);
    return text;
}

void AppendDecodedText(std::string& text, const DecodedGroup& decoded) {
    const std::string_view group = radar_sim::GroupName(decoded.group);
    AppendInteger(text, decoded.t_us / 1000000);
    text += '.';
    // Adding 1000000 and dropping the leading 1 keeps the zeros of the fraction: for t_us 12034567
    // the remainder 34567 becomes 1034567, then 034567, and the line starts with 12.034567.
    text += std::to_string(decoded.t_us % 1000000 + 1000000).substr(1U);
    text += ' ';
    text += group;
    text += ' ';
    text += orx::afw::core::ToString(decoded.verdict.second);
    // The Profile 5 status appears only when it is not kOk, so an accepted publication after a
    // loss still shows kOkSomeLost's name in parentheses.
    if (decoded.profile5 != orx::e2e::Profile5Status::kOk) {
        text += '(';
        text += orx::e2e::ToString(decoded.profile5);
        text += ')';
    }
    if (decoded.received_length != radar_sim::GroupPayloadLength(decoded.group)) {
        text += " length=";
        AppendInteger(text, decoded.received_length);
    }
    const SignalAdapter_SignalGroup& entry = radar_sim::GroupEntry(decoded.group);
    const SignalAdapter_Signal* const signals = radar_sim::GroupSignals(decoded.group);
    for (std::size_t k = 0U; k < entry.nbr_of_signals && k < decoded.values.size(); ++k) {
        std::string_view name = radar_sim::SignalName(signals[k]);
        // substr cuts at the end of a shorter name, so the comparison never reads past it. The
        // size test leaves a signal named exactly like its group whole, since otherwise nothing
        // would stand before the equals sign. In a group "Abc", "AbcRange" prints as "Range".
        if (name.substr(0U, group.size()) == group && name.size() > group.size()) {
            name.remove_prefix(group.size());
        }
        text += ' ';
        text += name;
        text += '=';
        AppendValue(text, signals[k], entry.signal_start_index + k, decoded.values[k], false);
    }
    text += '\n';
}

}  // namespace fsrl::tool
