// A bird's-eye SVG of one published scan: the vehicle frame seen from
// above (forward up, left to the left), the vehicle's outline, the sensor at
// its mounting position with its boresight and field of view, range rings
// around the sensor, and one circle (class "detection") per populated
// detection within the view, coloured by measurement mode, moving
// detections outlined. A panel beside the view names the scan, its time and
// the colours; the ring labels are drawn over the detections, on a halo, so
// that no detection hides them.
//
// Detections are placed in the sensor's frame (azimuth counter-clockwise
// from the boresight, taken as radians, as the mounting's phi_offset) and
// turned into the vehicle frame by the mounting information.
//
// Pure function of its inputs; the text is well-formed XML.
#ifndef FSRL_TOOL_SVG_PLOT_H
#define FSRL_TOOL_SVG_PLOT_H

#include <cstdint>
#include <optional>
#include <string>

#include "radarservice_types.h"

namespace fsrl::tool {

// The data carries no field of view: this default is that of fsrl's
// simulated radar (75 degrees either side of the boresight).
inline constexpr double kDefaultFieldOfViewDegrees = 150.0;

struct PlotOptions {
    // Radius of the view around the sensor, in metres (> 0). Unset: the
    // farthest populated detection's range, rounded up to the next ring
    // (10 m for a scan without detections). Detections beyond a fixed range
    // are left out and counted in the panel.
    std::optional<double> range_m;
    // Full opening angle of the field of view, symmetric about the
    // boresight, in degrees (0 to 360).
    double field_of_view_deg{kDefaultFieldOfViewDegrees};
};

// `t_us` is the session's time of the processing call that published the scan.
[[nodiscard]] std::string RenderSvg(const radar_service::CornerRadarDetections& detections,
                                    std::int64_t t_us, const PlotOptions& options = {});

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_SVG_PLOT_H
