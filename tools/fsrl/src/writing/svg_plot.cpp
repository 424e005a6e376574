// Bird's-eye SVG of a scan's detections around the sensor's pose.
#include "fsrl/tool/svg_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "fsrl/tool/event_output.h"

namespace fsrl::tool {
namespace {

using radar_service::Mode;
using radar_service::RadarDetection;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kView = 800.0;        // the square view, pixels
constexpr double kMargin = 40.0;       // pixels between the outermost ring and the view's edge
constexpr double kPanelWidth = 280.0;  // the text panel right of the view
constexpr double kMinAutoRange = 1.0;  // metres: the smallest view that is drawn by itself
constexpr double kEmptyRange = 10.0;   // metres: the view of a scan without detections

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

// The largest of 1, 2 and 5 times a power of ten that is not above `x` (> 0).
double NiceStep(double x) {
    const double power = std::pow(10.0, std::floor(std::log10(x)));
    for (const double mantissa : {5.0, 2.0}) {
        if (mantissa * power <= x * (1.0 + 1e-9)) {
            return mantissa * power;
        }
    }
    return power;
}

// The view's radius and the rings' spacing, in metres.
struct Rings {
    double radius;
    double step;
};

Rings RingsFor(double farthest, const PlotOptions& options) {
    if (options.range_m && std::isfinite(*options.range_m) && *options.range_m > 0.0) {
        return {*options.range_m, NiceStep(*options.range_m / 4.0)};
    }
    if (farthest <= 0.0) {
        return {kEmptyRange, NiceStep(kEmptyRange / 4.0)};
    }
    const double reach = std::max(farthest, kMinAutoRange);
    const double step = NiceStep(reach / 4.0);
    return {std::ceil(reach / step - 1e-9) * step, step};
}

// Maps the vehicle frame (metres, x forward, y left) onto the view, with the
// sensor in the middle.
class View {
  public:
    View(double sensor_x, double sensor_y, double radius)
        : sensor_x_{sensor_x}, sensor_y_{sensor_y}, scale_{(kView / 2.0 - kMargin) / radius} {}

    [[nodiscard]] double X(double y) const { return kView / 2.0 - (y - sensor_y_) * scale_; }
    [[nodiscard]] double Y(double x) const { return kView / 2.0 - (x - sensor_x_) * scale_; }
    [[nodiscard]] double Length(double metres) const { return metres * scale_; }
    // The point `distance` metres from the sensor in the direction `angle`
    // (radians, counter-clockwise from the vehicle's x axis).
    [[nodiscard]] double XAt(double angle, double distance) const {
        return X(sensor_y_ + distance * std::sin(angle));
    }
    [[nodiscard]] double YAt(double angle, double distance) const {
        return Y(sensor_x_ + distance * std::cos(angle));
    }

  private:
    double sensor_x_, sensor_y_, scale_;
};

// Seconds with three decimals from whole microseconds.
void AppendSeconds(std::string& out, std::int64_t t_us) {
    const std::uint64_t magnitude =
        t_us < 0 ? 0U - static_cast<std::uint64_t>(t_us) : static_cast<std::uint64_t>(t_us);
    Append(out, "%s%llu.%03llu s", t_us < 0 ? "-" : "",
           static_cast<unsigned long long>(magnitude / 1000000U),
           static_cast<unsigned long long>((magnitude % 1000000U) / 1000U));
}

// A length in metres with as many decimals as the ring spacing needs.
void AppendMetres(std::string& out, double metres, double step) {
    Append(out, "%.*f m", step < 1.0 ? 1 : 0, metres);
}

void AppendFieldOfView(std::string& out, const View& view, double phi, double radius,
                       double fov_deg) {
    const char* style = "class=\"field-of-view\" fill=\"#f3f7fb\" stroke=\"#9bb5cf\"";
    if (fov_deg >= 360.0) {
        Append(out, "<circle %s cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n", style, view.XAt(0.0, 0.0),
               view.YAt(0.0, 0.0), view.Length(radius));
        return;
    }
    const double half = fov_deg / 2.0 * kRadiansPerDegree;
    const double right = phi - half;  // counter-clockwise from here to phi + half
    const double left = phi + half;
    // The vehicle frame's counter-clockwise is the view's too (x up, y left);
    // SVG's sweep flag 0 draws an arc that way.
    Append(out, "<path %s d=\"M %.2f %.2f L %.2f %.2f A %.2f %.2f 0 %d 0 %.2f %.2f Z\"/>\n", style,
           view.XAt(0.0, 0.0), view.YAt(0.0, 0.0), view.XAt(right, radius), view.YAt(right, radius),
           view.Length(radius), view.Length(radius), fov_deg > 180.0 ? 1 : 0,
           view.XAt(left, radius), view.YAt(left, radius));
}

}  // namespace

std::string RenderSvg(const radar_service::CornerRadarDetections& detections, std::int64_t t_us,
                      const PlotOptions& options) {
    const auto& info = detections.info();
    const auto& mounting = info.mounting_information();
    const double sx = static_cast<double>(mounting.x_offset());
    const double sy = static_cast<double>(mounting.y_offset());
    const double phi = static_cast<double>(mounting.phi_offset());
    const double fov_deg = std::clamp(options.field_of_view_deg, 0.0, 360.0);

    double farthest = 0.0;
    for (const RadarDetection& d : detections.detections()) {
        if (IsPopulated(d) && std::isfinite(d.range())) {
            farthest = std::max(farthest, static_cast<double>(d.range()));
        }
    }
    const Rings rings = RingsFor(farthest, options);
    const View view{sx, sy, rings.radius};
    const double cx = view.XAt(0.0, 0.0);
    const double cy = view.YAt(0.0, 0.0);

    std::string svg;
    const double width = kView + kPanelWidth;
    Append(svg,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
           "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
           width, kView, width, kView);
    svg += "<title>FSRL scan ";
    Append(svg, "%u at ", static_cast<unsigned>(info.scan_id()));
    AppendSeconds(svg, t_us);
    svg += "</title>\n";
    Append(svg, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", width, kView);
    Append(svg,
           "<defs><clipPath id=\"view\"><rect width=\"%.0f\" height=\"%.0f\"/></clipPath></defs>\n"
           "<g class=\"view\" clip-path=\"url(#view)\">\n",
           kView, kView);

    AppendFieldOfView(svg, view, phi, rings.radius, fov_deg);

    // Ring radii: every step inside the view, and the view's edge.
    std::vector<double> radii;
    for (int k = 1; k * rings.step < rings.radius * (1.0 - 1e-9); ++k) {
        radii.push_back(k * rings.step);
    }
    radii.push_back(rings.radius);
    svg += "<g class=\"rings\" fill=\"none\" stroke=\"#cccccc\">\n";
    for (const double ring : radii) {
        Append(svg, "<circle class=\"ring\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"/>\n", cx, cy,
               view.Length(ring));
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

    // The sensor and its boresight, a fifth of the view long.
    Append(svg,
           "<g class=\"sensor\"><circle cx=\"%.2f\" cy=\"%.2f\" r=\"5\" fill=\"#000000\"/>"
           "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#000000\" "
           "stroke-width=\"2\"/></g>\n",
           cx, cy, cx, cy, view.XAt(phi, rings.radius / 5.0), view.YAt(phi, rings.radius / 5.0));

    std::size_t populated = 0U;
    std::size_t moving = 0U;
    std::size_t beyond = 0U;
    svg += "<g class=\"detections\">\n";
    for (std::size_t i = 0U; i < detections.detections().size(); ++i) {
        const RadarDetection& d = detections.detections()[i];
        if (!IsPopulated(d)) {
            continue;
        }
        ++populated;
        moving += d.is_dynamic() ? 1U : 0U;
        const double ground =
            static_cast<double>(d.range()) * std::cos(static_cast<double>(d.elevation()));
        const double angle = phi + static_cast<double>(d.azimuth());
        const double x = view.XAt(angle, ground);
        const double y = view.YAt(angle, ground);
        if (!std::isfinite(x) || !std::isfinite(y) || ground > rings.radius * (1.0 + 1e-9)) {
            ++beyond;
            continue;
        }
        Append(svg,
               "<circle class=\"detection\" data-number=\"%zu\" cx=\"%.2f\" cy=\"%.2f\" "
               "r=\"%s\" fill=\"%s\"%s/>\n",
               i, x, y, d.is_dynamic() ? "4" : "3", ColourOf(d.mode()),
               d.is_dynamic() ? " stroke=\"#000000\" stroke-width=\"1.5\"" : "");
    }
    svg += "</g>\n";

    // Ring labels last, on a white halo, behind the sensor where the field
    // of view leaves the most room.
    const double label_angle = phi + kPi;
    svg +=
        "<g class=\"ring-labels\" fill=\"#666666\" stroke=\"#ffffff\" stroke-width=\"3\" "
        "paint-order=\"stroke\" text-anchor=\"middle\">\n";
    for (const double ring : radii) {
        Append(svg, "<text class=\"ring-label\" x=\"%.2f\" y=\"%.2f\">",
               view.XAt(label_angle, ring), view.YAt(label_angle, ring) + 4.0);
        AppendMetres(svg, ring, rings.step);
        svg += "</text>\n";
    }
    svg += "</g>\n</g>\n";

    // The panel: what the picture shows, beside the view so that nothing
    // drawn in the view covers it.
    Append(svg,
           "<g class=\"panel\"><rect x=\"%.0f\" y=\"0\" width=\"%.0f\" height=\"%.0f\" "
           "fill=\"#fafafa\" stroke=\"#dddddd\"/>\n",
           kView, kPanelWidth, kView);
    const double left = kView + 14.0;
    double line = 28.0;
    // Each call moves down by `gap` and returns the new baseline.
    const auto next = [&line](double gap) { return line += gap; };
    Append(
        svg,
        "<text x=\"%.0f\" y=\"%.0f\" font-size=\"16\" font-weight=\"bold\">FSRL scan %u</text>\n",
        left, line, static_cast<unsigned>(info.scan_id()));
    double y = next(22.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">published at ", left, y);
    AppendSeconds(svg, t_us);
    svg += "</text>\n";
    y = next(18.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">time stamp (mid range) %lld</text>\n", left, y,
           static_cast<long long>(info.time_stamps().mid_range()));
    y = next(24.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">%zu detections, %zu moving</text>\n", left, y,
           populated, moving);
    if (beyond > 0U) {
        y = next(18.0);
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\">%zu beyond ", left, y, beyond);
        AppendMetres(svg, rings.radius, rings.step);
        svg += ", not shown</text>\n";
    }
    y = next(18.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">range ", left, y);
    AppendMetres(svg, rings.radius, rings.step);
    svg += options.range_m ? " (fixed)" : " (to the farthest)";
    svg += "</text>\n";
    y = next(18.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">rings every ", left, y);
    AppendMetres(svg, rings.step, rings.step);
    svg += "</text>\n";
    y = next(18.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">sensor at x %.2f m, y %.2f m</text>\n", left, y, sx,
           sy);
    y = next(18.0);
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\">boresight yaw %.1f&#176;</text>\n", left, y,
           phi / kRadiansPerDegree);
    y = next(24.0);
    Append(svg,
           "<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"10\" fill=\"#f3f7fb\" "
           "stroke=\"#9bb5cf\"/><text x=\"%.0f\" y=\"%.0f\">field of view %.0f&#176; "
           "(assumed: --fov)</text>\n",
           left, y - 9.0, left + 18.0, y, fov_deg);
    for (const ModeStyle& style : kModes) {
        y = next(18.0);
        Append(svg,
               "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"4\" fill=\"%s\"/>"
               "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n",
               left + 6.0, y - 4.0, style.colour, left + 18.0, y, style.label);
    }
    y = next(18.0);
    Append(svg,
           "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"4\" fill=\"none\" stroke=\"#000000\" "
           "stroke-width=\"1.5\"/><text x=\"%.0f\" y=\"%.0f\">moving</text>\n",
           left + 6.0, y - 4.0, left + 18.0, y);
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace fsrl::tool
