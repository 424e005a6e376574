// A plain source without placeholders: the generator copies it as it is.
// The static descriptor instance: registers the "Initial" variant when the
// library is loaded and unregisters it when the library is unloaded. It is
// compiled into the shared library only, so that a test linking the HAL's
// objects decides itself which descriptors exist.
#include "initialfrontsideradarlefthal.h"

namespace front_side_radar_left_hal {

const InitialFrontSideRadarLeftHal::Descriptor initialfrontsideradarlefthal_descriptor_instance;

}  // namespace front_side_radar_left_hal
