// Bird's-eye SVG of a scan's detections around the sensor's pose.
#include "fsrl/tool/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "fsrl/tool/event_output.h"

namespace fsrl::tool {
namespace {

using radar_service::Mode;
using radar_service::RadarDetection;

constexpr double kSize = 800.0;     // square canvas, pixels
constexpr double kMargin = 40.0;    // pixels around the outermost ring
constexpr double kRingStep = 25.0;  // metres between range rings

struct ModeStyle {
    Mode mode;
    const char* label;
    const char* colour;
};
constexpr std::array<ModeStyle, 4> kModes{{
    {Mode::kShortRange, "short range", "#1f77b4"},
    {Mode::kNearRange, "near range", "#2ca02c"},
    {Mode::kMidRange, "mid range", "#ff7f0e"},
    {Mode::kLongRange, "long range", "#d62728"},
}};

const char* ColourOf(Mode mode) {
    for (const ModeStyle& style : kModes) {
        if (style.mode == mode) {
            return style.colour;
        }
    }
    return "#7f7f7f";
}

// printf-style formatting appended to `out` (numbers and fixed words only).
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...) {
    std::array<char, 512> text{};
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (length > 0) {
        out.append(text.data(), std::min(static_cast<std::size_t>(length), text.size() - 1U));
    }
}

// Maps the vehicle frame (metres, x forward, y left) onto the canvas, with
// the sensor in the middle.
class View {
  public:
    View(double sensor_x, double sensor_y, double radius)
        : sensor_x_{sensor_x}, sensor_y_{sensor_y}, scale_{(kSize / 2.0 - kMargin) / radius} {}

    [[nodiscard]] double X(double y) const { return kSize / 2.0 - (y - sensor_y_) * scale_; }
    [[nodiscard]] double Y(double x) const { return kSize / 2.0 - (x - sensor_x_) * scale_; }
    [[nodiscard]] double Length(double metres) const { return metres * scale_; }

  private:
    double sensor_x_, sensor_y_, scale_;
};

}  // namespace

std::string RenderSvg(const radar_service::CornerRadarDetections& detections, std::int64_t t_us) {
    const auto& info = detections.info();
    const auto& mounting = info.mounting_information();
    const double sx = static_cast<double>(mounting.x_offset());
    const double sy = static_cast<double>(mounting.y_offset());
    const double phi = static_cast<double>(mounting.phi_offset());

    double farthest = 0.0;
    std::size_t populated = 0U;
    for (const RadarDetection& d : detections.detections()) {
        if (IsPopulated(d)) {
            farthest = std::max(farthest, static_cast<double>(d.range()));
            ++populated;
        }
    }
    const double radius = std::max(kRingStep, std::ceil(farthest / kRingStep) * kRingStep);
    const View view{sx, sy, radius};

    std::string svg;
    Append(svg,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
           "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
           kSize, kSize, kSize, kSize);
    Append(svg, "<title>FSRL scan %u at %lld.%03lld s</title>\n",
           static_cast<unsigned>(info.scan_id()), static_cast<long long>(t_us / 1000000),
           static_cast<long long>((t_us % 1000000) / 1000));
    Append(svg, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", kSize, kSize);

    svg += "<g class=\"rings\" fill=\"none\" stroke=\"#cccccc\">\n";
    for (int step = 1; step * kRingStep <= radius + 1e-9; ++step) {
        const double ring = step * kRingStep;
        Append(svg, "<circle class=\"ring\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n", view.X(sy),
               view.Y(sx), view.Length(ring));
        Append(svg, "<text x=\"%.2f\" y=\"%.2f\" fill=\"#999999\" stroke=\"none\">%.0f m</text>\n",
               view.X(sy) + 3.0, view.Y(sx) - view.Length(ring) - 3.0, ring);
    }
    svg += "</g>\n";

    // The vehicle: 4.8 m long with its front at the sensor, as wide as the
    // sensor is off the centre line (at least 1.8 m).
    const double half_width = std::max(0.9, std::abs(sy));
    const double front = sx + 0.2;
    Append(svg,
           "<rect class=\"vehicle\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
           "fill=\"#eeeeee\" stroke=\"#555555\"/>\n",
           view.X(half_width), view.Y(front), view.Length(2.0 * half_width), view.Length(4.8));

    // The sensor and its boresight.
    const double bore = std::min(radius / 5.0, 10.0);
    Append(svg,
           "<g class=\"sensor\"><circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"#000000\"/>"
           "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#000000\" "
           "stroke-width=\"2\"/></g>\n",
           view.X(sy), view.Y(sx), view.X(sy), view.Y(sx), view.X(sy + bore * std::sin(phi)),
           view.Y(sx + bore * std::cos(phi)));

    svg += "<g class=\"detections\">\n";
    for (std::size_t i = 0U; i < detections.detections().size(); ++i) {
        const RadarDetection& d = detections.detections()[i];
        if (!IsPopulated(d)) {
            continue;
        }
        const double ground =
            static_cast<double>(d.range()) * std::cos(static_cast<double>(d.elevation()));
        const double angle = phi + static_cast<double>(d.azimuth());
        const double x = sx + ground * std::cos(angle);
        const double y = sy + ground * std::sin(angle);
        Append(svg,
               "<circle class=\"detection\" data-number=\"%zu\" cx=\"%.2f\" cy=\"%.2f\" "
               "r=\"%s\" fill=\"%s\"%s/>\n",
               i, view.X(y), view.Y(x), d.is_dynamic() ? "4" : "3", ColourOf(d.mode()),
               d.is_dynamic() ? " stroke=\"#000000\" stroke-width=\"1.5\"" : "");
    }
    svg += "</g>\n";

    svg += "<g class=\"legend\">\n";
    double line = 20.0;
    Append(svg, "<text x=\"10\" y=\"%.0f\">scan %u, %zu detections</text>\n", line,
           static_cast<unsigned>(info.scan_id()), populated);
    for (const ModeStyle& style : kModes) {
        line += 18.0;
        Append(svg,
               "<circle cx=\"16\" cy=\"%.0f\" r=\"4\" fill=\"%s\"/>"
               "<text x=\"26\" y=\"%.0f\">%s</text>\n",
               line - 4.0, style.colour, line, style.label);
    }
    line += 18.0;
    Append(svg,
           "<circle cx=\"16\" cy=\"%.0f\" r=\"4\" fill=\"none\" stroke=\"#000000\" "
           "stroke-width=\"1.5\"/><text x=\"26\" y=\"%.0f\">moving</text>\n",
           line - 4.0, line);
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace fsrl::tool
