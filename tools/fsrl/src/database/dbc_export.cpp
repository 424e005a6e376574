// The signal database as a DBC file.
#include "fsrl/tool/dbc_export.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "dbc_tables.h"
#include "fsrl/radar_sim/signal_database.h"

namespace fsrl::tool {
namespace {

using dbc_tables::DbcEnumeration;
using dbc_tables::DbcEnumerator;
using dbc_tables::kEnumerators;
using dbc_tables::kGroupComments;

static_assert(std::size(kGroupComments) == radar_sim::kGroupCount, "one comment per group");

// Frame format values of the VFrameFormat attribute: indices into its enumeration.
constexpr unsigned int kStandardCanFd = 14U;
constexpr unsigned int kExtendedCanFd = 15U;
constexpr std::uint32_t kExtendedIdFlag = 0x80000000U;
constexpr std::string_view kNode = "FSRL";

// The shortest text that reads back as the same double.
std::string Number(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string{text.data(), end};
}

// A DBC string: the text between double quotes, quotes and backslashes escaped.
std::string Quoted(std::string_view text) {
    std::string out{"\""};
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// The message identifier as DBC writes it: extended ones with bit 31 set.
std::uint32_t DbcId(const CanFrame& frame) {
    return frame.extended ? (frame.id | kExtendedIdFlag) : frame.id;
}

// Names of at most kDbcNameLength characters, unique within `used`: a longer
// name is cut, and a cut that another name has already taken ends in _2, _3, ...
std::string ShortName(std::string_view name, std::set<std::string>& used) {
    std::string candidate{name.substr(0U, kDbcNameLength)};
    for (unsigned int n = 2U; !used.insert(candidate).second; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        candidate = std::string{name.substr(0U, kDbcNameLength - suffix.size())} + suffix;
    }
    return candidate;
}

bool IsScaled(const SignalAdapter_Signal& signal) {
    return (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT) != 0 &&
           (signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC) == 0;
}

std::string Limit(const SignalAdapter_Signal& signal, SignalAdapter_SignalValue value) {
    return signal.value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT
               ? Number(value.double_float)
               : std::to_string(value.unsigned_int);
}

// " SG_ name : start|length@1+ (factor,offset) [min|max] "" Vector__XXX"
std::string SignalLine(const SignalAdapter_Signal& signal, const std::string& name) {
    if ((signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN) == 0) {
        throw std::logic_error("signal " + std::string{radar_sim::SignalName(signal)} +
                               " is not in Intel byte order, which is all the export writes");
    }
    if (signal.codec_type != SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER &&
        signal.codec_type != SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_SIGNED_INTEGER) {
        throw std::logic_error("signal " + std::string{radar_sim::SignalName(signal)} +
                               " has raw bits that are no integer");
    }
    const bool is_signed = signal.codec_type == SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_SIGNED_INTEGER;
    const bool scaled = IsScaled(signal);
    std::string line{" SG_ "};
    line += name;
    line += " : " + std::to_string(signal.value_relative_bit_offset) + "|" +
            std::to_string(signal.value_bit_length) + "@1" + (is_signed ? "-" : "+");
    line += " (" + (scaled ? Number(signal.value_factor_offset.scale_factor.double_float) : "1") +
            "," + (scaled ? Number(signal.value_factor_offset.offset.double_float) : "0") + ")";
    line += " [" + Limit(signal, signal.value_min_max.min) + "|" +
            Limit(signal, signal.value_min_max.max) + "]";
    line += " \"\" Vector__XXX\n";
    return line;
}

std::string_view ProfileName(SignalAdapter_E2eProfile profile) {
    switch (profile) {
        case SIGNAL_DB_E2E_PROFILE_01:
            return "PROFILE_01";
        case SIGNAL_DB_E2E_PROFILE_05:
            return "PROFILE_05";
        default:
            return "NONE";
    }
}

constexpr std::string_view kHeader =
    "VERSION \"\"\n"
    "\n"
    "\n"
    "NS_ :\n"
    "\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tCAT_DEF_\n\tCAT_\n\tFILTER\n\tBA_DEF_DEF_\n"
    "\tEV_DATA_\n\tENVVAR_DATA_\n\tSGTYPE_\n\tSGTYPE_VAL_\n\tBA_DEF_SGTYPE_\n\tBA_SGTYPE_\n"
    "\tSIG_TYPE_REF_\n\tVAL_TABLE_\n\tSIG_GROUP_\n\tSIG_VALTYPE_\n\tSIGTYPE_VALTYPE_\n"
    "\tBO_TX_BU_\n\tBA_DEF_REL_\n\tBA_REL_\n\tBA_DEF_DEF_REL_\n\tBU_SG_REL_\n\tBU_EV_REL_\n"
    "\tBU_BO_REL_\n\tSG_MUL_VAL_\n"
    "\n"
    "BS_:\n"
    "\n";

constexpr std::string_view kAttributeDefinitions =
    "BA_DEF_  \"BusType\" STRING ;\n"
    "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"reserved\","
    "\"J1939PG\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\","
    "\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
    "BA_DEF_ BO_  \"E2EProfile\" STRING ;\n"
    "BA_DEF_ BO_  \"E2EDataID\" INT 0 65535;\n"
    "BA_DEF_ BO_  \"E2EDataLength\" INT 0 65535;\n"
    "BA_DEF_ BO_  \"E2EOffset\" INT 0 65535;\n"
    "BA_DEF_ BO_  \"E2EMaxDeltaCounter\" INT 0 255;\n";

constexpr std::string_view kAttributeDefaults =
    "BA_DEF_DEF_  \"BusType\" \"CAN FD\";\n"
    "BA_DEF_DEF_  \"VFrameFormat\" \"StandardCAN_FD\";\n"
    "BA_DEF_DEF_  \"E2EProfile\" \"\";\n"
    "BA_DEF_DEF_  \"E2EDataID\" 0;\n"
    "BA_DEF_DEF_  \"E2EDataLength\" 0;\n"
    "BA_DEF_DEF_  \"E2EOffset\" 0;\n"
    "BA_DEF_DEF_  \"E2EMaxDeltaCounter\" 0;\n";

// A message's names: its own and its signals', shortened where needed.
struct MessageNames {
    std::string message;
    std::vector<std::string> signals;
};

}  // namespace

std::string DbcText(const CanFrameMap& frames) {
    std::vector<MessageNames> names(radar_sim::kGroupCount);
    std::set<std::string> message_names;
    bool long_message = false;
    bool long_signal = false;
    for (std::size_t index = 0U; index < radar_sim::kGroupCount; ++index) {
        names[index].message = ShortName(radar_sim::GroupName(index), message_names);
        long_message = long_message || names[index].message != radar_sim::GroupName(index);
        std::set<std::string> signal_names;
        const SignalAdapter_Signal* signals = radar_sim::GroupSignals(index);
        for (std::size_t k = 0U; k < radar_sim::GroupEntry(index).nbr_of_signals; ++k) {
            const std::string_view full = radar_sim::SignalName(signals[k]);
            names[index].signals.push_back(ShortName(full, signal_names));
            long_signal = long_signal || names[index].signals.back() != full;
        }
    }
    const auto frame_of = [&frames](std::size_t index) -> const CanFrame& {
        const CanFrame* frame = frames.FindByGroup(radar_sim::GroupName(index));
        if (frame == nullptr) {
            throw std::logic_error("the frame map has no frame for group " +
                                   std::string{radar_sim::GroupName(index)});
        }
        return *frame;
    };

    std::string out{kHeader};
    out += "BU_: " + std::string{kNode} + "\n";
    for (std::size_t index = 0U; index < radar_sim::kGroupCount; ++index) {
        const CanFrame& frame = frame_of(index);
        out += "\n\nBO_ " + std::to_string(DbcId(frame)) + " " + names[index].message + ": " +
               std::to_string(frame.frame_length) + " " + std::string{kNode} + "\n";
        const SignalAdapter_Signal* signals = radar_sim::GroupSignals(index);
        for (std::size_t k = 0U; k < names[index].signals.size(); ++k) {
            out += SignalLine(signals[k], names[index].signals[k]);
        }
    }
    out += "\n\n\n";

    for (std::size_t index = 0U; index < radar_sim::kGroupCount; ++index) {
        if (!kGroupComments[index].empty()) {
            out += "CM_ BO_ " + std::to_string(DbcId(frame_of(index))) + " " +
                   Quoted(kGroupComments[index]) + ";\n";
        }
    }

    out += kAttributeDefinitions;
    if (long_message) {
        out += "BA_DEF_ BO_  \"SystemMessageLongSymbol\" STRING ;\n";
    }
    if (long_signal) {
        out += "BA_DEF_ SG_  \"SystemSignalLongSymbol\" STRING ;\n";
    }
    out += kAttributeDefaults;
    if (long_message) {
        out += "BA_DEF_DEF_  \"SystemMessageLongSymbol\" \"\";\n";
    }
    if (long_signal) {
        out += "BA_DEF_DEF_  \"SystemSignalLongSymbol\" \"\";\n";
    }
    out += "BA_ \"BusType\" \"CAN FD\";\n";
    for (std::size_t index = 0U; index < radar_sim::kGroupCount; ++index) {
        const CanFrame& frame = frame_of(index);
        const SignalAdapter_SignalGroup& group = radar_sim::GroupEntry(index);
        const std::string object = " BO_ " + std::to_string(DbcId(frame)) + " ";
        out += "BA_ \"VFrameFormat\"" + object +
               std::to_string(frame.extended ? kExtendedCanFd : kStandardCanFd) + ";\n";
        out += "BA_ \"E2EProfile\"" + object + Quoted(ProfileName(group.profile_name)) + ";\n";
        out += "BA_ \"E2EDataID\"" + object + std::to_string(group.data_id) + ";\n";
        out += "BA_ \"E2EDataLength\"" + object + std::to_string(group.data_length) + ";\n";
        out += "BA_ \"E2EOffset\"" + object + std::to_string(group.offset) + ";\n";
        out +=
            "BA_ \"E2EMaxDeltaCounter\"" + object + std::to_string(group.max_delta_counter) + ";\n";
        if (names[index].message != radar_sim::GroupName(index)) {
            out += "BA_ \"SystemMessageLongSymbol\"" + object +
                   Quoted(radar_sim::GroupName(index)) + ";\n";
        }
        const SignalAdapter_Signal* signals = radar_sim::GroupSignals(index);
        for (std::size_t k = 0U; k < names[index].signals.size(); ++k) {
            const std::string_view full = radar_sim::SignalName(signals[k]);
            if (names[index].signals[k] != full) {
                out += "BA_ \"SystemSignalLongSymbol\" SG_ " + std::to_string(DbcId(frame)) + " " +
                       names[index].signals[k] + " " + Quoted(full) + ";\n";
            }
        }
    }

    for (std::size_t index = 0U; index < radar_sim::kGroupCount; ++index) {
        const CanFrame& frame = frame_of(index);
        const SignalAdapter_SignalGroup& group = radar_sim::GroupEntry(index);
        for (std::size_t k = 0U; k < names[index].signals.size(); ++k) {
            const std::size_t table_index = group.signal_start_index + k;
            const bool enumerated = radar_sim::GroupSignals(index)[k].value_type ==
                                    SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED;
            const DbcEnumeration* enumeration = dbc_tables::EnumerationOf(table_index);
            if (enumerated != (enumeration != nullptr)) {
                throw std::logic_error(
                    "the DBC tables do not match the signal table; regenerate them");
            }
            if (enumeration == nullptr) {
                continue;
            }
            out += "VAL_ " + std::to_string(DbcId(frame)) + " " + names[index].signals[k];
            // Highest value first, as DBC editors list them.
            for (std::size_t e = enumeration->count; e > 0U; --e) {
                const DbcEnumerator& enumerator = kEnumerators[enumeration->first + e - 1U];
                out += " " + std::to_string(enumerator.value) + " " + Quoted(enumerator.name);
            }
            out += " ;\n";
        }
    }
    return out;
}

}  // namespace fsrl::tool
