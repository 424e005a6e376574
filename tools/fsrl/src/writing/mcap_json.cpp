// The pieces of the MCAP recording's JSON messages.
#include "mcap_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fsrl/tool/event_output.h"

namespace fsrl::tool::mcap_json {

using radar_service::RadarDetection;

// Room for 24 characters covers the longest int64, "-9223372036854775808" with 20, so the error
// code of to_chars is not read.
void AppendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), end);
}

// {"sec":S,"nsec":N} of a session time in microseconds (never negative).
void AppendTime(std::string& out, std::int64_t t_us) {
    // The clamp comes before the division and remainder, because % on a negative time would give a
    // negative "nsec". 1234567 becomes sec 1 and nsec 234567000.
    const std::int64_t t = t_us < 0 ? 0 : t_us;
    out += R"({"sec":)";
    AppendInteger(out, t / 1000000);
    out += R"(,"nsec":)";
    AppendInteger(out, (t % 1000000) * 1000);
    out += '}';
}

// Foxglove's schemas take numbers only: a value that is not finite is sent
// as 0.
void AppendNumber(std::string& out, float value) {
    // The replacement happens before the call because AppendFloat itself writes "null" for such a
    // value.
    AppendFloat(out, std::isfinite(value) ? value : 0.0F);
}

// Shortest text that reads back as the same double, at most 24 characters. Unlike AppendFloat it
// adds no ".0": 1.0 is written as "1".
void AppendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    out.append(text.data(), end);
}

void AppendBase64(std::string& out, const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0U;
    const auto byte = [&](std::size_t at) {
        // Through uint8 first: where char is signed, a byte of 0x80 or more would otherwise be
        // sign-extended and spill into its neighbours' bits.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]));
    };
    // Written as a sum, since size() - 3 would wrap round for fewer than three bytes.
    for (; i + 3U <= bytes.size(); i += 3U) {
        const std::uint32_t v = (byte(i) << 16U) | (byte(i + 1U) << 8U) | byte(i + 2U);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    // One byte left gives two characters and two pads: 0xFF becomes "/w==".
    if (i + 1U == bytes.size()) {
        const std::uint32_t v = byte(i) << 16U;
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += "==";
    } else if (i + 2U == bytes.size()) {
        // Two bytes left give three characters and one pad. A single 26-byte point ends here:
        // eight full triples and two bytes, 36 characters.
        const std::uint32_t v = (byte(i) << 16U) | (byte(i + 1U) << 8U);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += '=';
    }
}

std::uint32_t Bits(float value) {
    std::uint32_t bits = 0U;
    // memcpy is the defined way to read a float's bits; a cast pointer would break the aliasing
    // rules.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

namespace {

void PutFloat(std::string& out, float value) {
    // Shifting out the lowest byte first gives little-endian data whatever the host's byte order:
    // 1.0F (0x3F800000) becomes 00 00 80 3F.
    const std::uint32_t bits = Bits(value);
    for (unsigned byte = 0U; byte < 4U; ++byte) {
        out += static_cast<char>(static_cast<std::uint8_t>(bits >> (8U * byte)));
    }

}  // namespace
}  // namespace

// The point of a detection in the sensor's frame: x along the boresight,
// y to its left, z up; azimuth counter-clockwise from the boresight.
void PutPoint(std::string& out, const RadarDetection& d) {
    const double range = static_cast<double>(d.range());
    const double azimuth = static_cast<double>(d.azimuth());
    const double elevation = static_cast<double>(d.elevation());
    // The range projected onto the sensor's x-y plane. Range 10 at azimuth 0 and elevation 0.5236
    // rad (30 degrees) gives x 8.66, y 0, z 5.
    const double ground = range * std::cos(elevation);
    PutFloat(out, static_cast<float>(ground * std::cos(azimuth)));
    PutFloat(out, static_cast<float>(ground * std::sin(azimuth)));
    PutFloat(out, static_cast<float>(range * std::sin(elevation)));
    PutFloat(out, d.range_rate());
    PutFloat(out, d.snr());
    PutFloat(out, d.rcs());
    // Six floats and these two bytes make up kPointStride. Order and widths must stay in step with
    // the "fields" list that McapRecorder::OnDetections writes.
    out += static_cast<char>(static_cast<std::uint8_t>(d.mode()));
    out += static_cast<char>(static_cast<std::uint8_t>(d.quality_aggregated()));
}

}  // namespace fsrl::tool::mcap_json
