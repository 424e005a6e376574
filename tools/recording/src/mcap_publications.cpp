// The publications of an MCAP recording as capture records.
#include "fsrl/tool/mcap_publications.h"

// gcc 12 for AArch64 at -O2 reports a null dereference inside the JSON
// library's own code, a false positive of its flow analysis.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop

#include "fsrl/radar_sim/signal_database.h"
#include "fsrl/tool/mcap_format.h"
#include "fsrl/tool/text_lines.h"

namespace fsrl::tool {
namespace {

using text::HexValue;

}  // namespace

// Peeks at one byte without consuming it, so the stream can still be read from its start. A match
// is only a hint; McapReader checks the whole magic. to_int_type() makes the byte comparable with
// peek(), whose end-of-file value for an empty stream gives false.
bool LooksLikeMcap(std::istream& in) {
    return in.peek() == std::char_traits<char>::to_int_type(kMcapMagic.front());
}

McapPublications::McapPublications(std::istream& in) : reader_{in} {}

bool McapPublications::Parse(const McapMessage& message, CaptureRecord& record, std::string& why) {
    // With exceptions turned off, broken JSON comes back as a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(message.data, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        why = "is not a JSON object";
        return false;
    }
    const auto group = json.find("group");
    const auto length = json.find("length");
    const auto bytes = json.find("bytes");
    // The types are settled here because get_ref() below throws on a value of another type.
    // is_number_unsigned() also turns away negative and fractional lengths.
    if (group == json.end() || !group->is_string() || length == json.end() ||
        !length->is_number_unsigned() || bytes == json.end() || !bytes->is_string()) {
        why = "lacks its group, length or bytes";
        return false;
    }
    const auto index = radar_sim::FindGroup(group->get_ref<const std::string&>());
    if (!index) {
        why = "names an unknown group";
        return false;
    }
    const std::string& hex = bytes->get_ref<const std::string&>();
    if (hex.size() % 2U != 0U || hex.size() / 2U != length->get<std::uint64_t>() ||
        hex.size() / 2U > radar_sim::GroupPayloadLength(*index)) {
        why = "has a length that does not fit its bytes or its group";
        return false;
    }
    // MCAP times are in nanoseconds, capture times in microseconds: 1500000 becomes 1500, while
    // 1500001 is refused rather than rounded. The range is tested before the cast to a signed
    // type.
    if (message.log_time % 1000U != 0U ||
        message.log_time / 1000U > static_cast<std::uint64_t>(kMaxCaptureTimeUs)) {
        why = "has a time that is no capture time";
        return false;
    }
    const auto t_us = static_cast<std::int64_t>(message.log_time / 1000U);
    if (t_us < last_t_us_) {
        why = "goes back in time";
        return false;
    }
    // The payload is overwritten while it is decoded, so a failure in the loop leaves a partial
    // one in `record`.
    record.payload.clear();
    for (std::size_t i = 0U; i < hex.size(); i += 2U) {
        const int high = HexValue(hex[i]);
        const int low = HexValue(hex[i + 1U]);
        if (high < 0 || low < 0) {
            why = "has a byte that is not hex";
            return false;
        }
        record.payload.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    record.group = *index;
    record.t_us = t_us;
    // Comes last, so that a refused publication does not move the time that the next one is
    // compared with.
    last_t_us_ = t_us;
    return true;
}

CaptureReader::Result McapPublications::Next(CaptureRecord& record, CaptureError& error) {
    if (ended_) {
        return CaptureReader::Result::kEnd;
    }
    McapMessage message;
    while (true) {
        const McapReader::Result result = reader_.Next(message);
        if (result == McapReader::Result::kEnd) {
            ended_ = true;
            return CaptureReader::Result::kEnd;
        }
        error.line = static_cast<std::size_t>(read_ + 1U);
        // A reader error is final, and later calls give kEnd. After a malformed publication,
        // further down, the caller can go on.
        if (result == McapReader::Result::kError) {
            ended_ = true;
            error.message = reader_.error();
            return reader_.read_error() ? CaptureReader::Result::kReadError
                                        : CaptureReader::Result::kError;
        }
        // Looked up as messages arrive, since a channel's record may come well into the file.
        // Until the topic turns up, messages are passed over and not counted in read_.
        if (!channel_) {
            for (const auto& [id, channel] : reader_.channels()) {
                if (channel.topic == kMcapPublicationsTopic) {
                    channel_ = id;
                }
            }
        }
        if (!channel_ || message.channel_id != *channel_) {
            continue;
        }
        std::string why;
        if (!Parse(message, record, why)) {
            ++read_;  // a malformed publication is passed over, as a bad line is
            error.message = "publication " + std::to_string(read_) + " (message " +
                            std::to_string(message.sequence) + " on " +
                            std::string{kMcapPublicationsTopic} + ") " + why;
            return CaptureReader::Result::kError;
        }
        ++read_;
        record.line = static_cast<std::size_t>(read_);
        return CaptureReader::Result::kRecord;
    }
}

}  // namespace fsrl::tool
