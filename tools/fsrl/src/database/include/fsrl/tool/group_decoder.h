// GroupDecoder: the radar's publications checked and decoded as the HAL's
// signal adapter does it, group by group, for `fsrl decode`.
//
// Each group has its own E2E Profile 5 protection (the host E2E library's,
// as the HAL holds one per group), so a publication's verdict depends on the
// group's earlier ones exactly as the HAL's receiver state would see them if
// it read every publication once: OK, OK with some lost, repeated, wrong
// sequence, or a wrong CRC or length (a short delivery). Every signal is
// decoded whatever the verdict; the bytes a short delivery lacks read as
// zeros.
//
// A decoder is a single-threaded value.
#ifndef FSRL_TOOL_GROUP_DECODER_H
#define FSRL_TOOL_GROUP_DECODER_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orx/e2e/e2e_codec_types.h"
#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/signal_storage_buffer.h"

namespace fsrl::tool {

struct DecodedGroup {
    std::int64_t t_us{0};
    std::size_t group{0U};
    std::size_t received_length{0U};
    // The adapter's verdict: accepted when the code is kSuccess; the extended status tells why.
    orx::e2e::CheckResult verdict{};
    orx::e2e::Profile5Status profile5{orx::e2e::Profile5Status::kNoNewData};
    // Slot k holds signal k of the group, as the group's signal table entry types it.
    std::vector<SignalAdapter_SignalValue> values;
};

class GroupDecoder {
  public:
    // Throws std::runtime_error when a group's protection cannot be made.
    GroupDecoder();

    // Checks and decodes one publication of `group` of `length` bytes (its
    // payload length, or fewer for a short delivery; more are not read).
    // The result stays valid until the next call.
    [[nodiscard]] const DecodedGroup& Decode(std::int64_t t_us, std::size_t group,
                                             const std::uint8_t* payload, std::size_t length);

  private:
    std::vector<orx::e2e::E2eProtectionProfile5Ptr> protections_;
    std::vector<orx::e2e::SignalStorageBuffer> storages_;
    DecodedGroup decoded_;
};

// The name of enumerator `value` of the enumerated signal at `table_index`
// of the signal table; empty for a value outside its enumeration or a
// signal that is not enumerated.
[[nodiscard]] std::string_view EnumeratorName(std::size_t table_index,
                                              std::uint64_t value) noexcept;

// One JSON object: {"t_us", "group", "e2e" (extended status name),
// "profile5" (Profile 5 status name), "accepted", "length", "signals": {name:
// value}} with values as numbers, enumerators by name (a value outside its
// enumeration as its number).
[[nodiscard]] nlohmann::ordered_json DecodedJson(const DecodedGroup& decoded);
// One line for a person: seconds, group, verdict, then NAME=VALUE for every
// signal with the group's name left off the signal's.
[[nodiscard]] std::string DecodedText(const DecodedGroup& decoded);

// The same two as text appended to `out`, without building a JSON tree:
// AppendDecodedJson gives the bytes of DecodedJson(decoded).dump(), and
// AppendDecodedText those of DecodedText(decoded).
void AppendDecodedJson(std::string& out, const DecodedGroup& decoded);
void AppendDecodedText(std::string& out, const DecodedGroup& decoded);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_GROUP_DECODER_H
