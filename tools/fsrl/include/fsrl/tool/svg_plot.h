// A bird's-eye SVG of one published scan: the vehicle frame seen from
// above (forward up, left to the left), the vehicle's outline, the sensor at
// its mounting position with its boresight, range rings around the sensor,
// and one circle (class "detection") per populated detection, coloured by
// measurement mode, moving detections outlined.
//
// Pure function of its inputs; the text is well-formed XML.
#ifndef FSRL_TOOL_SVG_PLOT_H
#define FSRL_TOOL_SVG_PLOT_H

#include <cstdint>
#include <string>

#include "radarservice_types.h"

namespace fsrl::tool {

[[nodiscard]] std::string RenderSvg(const radar_service::CornerRadarDetections& detections,
                                    std::int64_t t_us);

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_SVG_PLOT_H
