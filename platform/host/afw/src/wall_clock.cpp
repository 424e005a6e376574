// The system wall clock.
#include "orx/afw/core/wall_clock.h"

namespace orx::afw::core {
namespace {

class SystemWallClock final : public WallClock {
  public:
    TimePoint now() const noexcept override {
        return std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now());
    }
};

}  // namespace

std::shared_ptr<const WallClock> WallClock::System() {
    static const std::shared_ptr<const WallClock> clock = std::make_shared<SystemWallClock>();
    return clock;
}

}  // namespace orx::afw::core
