// The JSON Schemas of the MCAP recording's channels: Foxglove's well-known
// PointCloud and FrameTransform (the members a visualiser reads) and fsrl's
// own status, E2E read, communication loss and group publication. Private
// to the writing layer; pure functions.
#ifndef FSRL_TOOL_SRC_WRITING_MCAP_SCHEMAS_H
#define FSRL_TOOL_SRC_WRITING_MCAP_SCHEMAS_H

#include <string>
#include <string_view>

namespace fsrl::tool::mcap_schemas {

[[nodiscard]] std::string PointCloudSchema();
[[nodiscard]] std::string FrameTransformSchema();
[[nodiscard]] std::string StatusSchema();
[[nodiscard]] std::string E2eSchema();
[[nodiscard]] std::string_view LossSchema();
[[nodiscard]] std::string_view PublicationSchema();

}  // namespace fsrl::tool::mcap_schemas

#endif  // FSRL_TOOL_SRC_WRITING_MCAP_SCHEMAS_H
