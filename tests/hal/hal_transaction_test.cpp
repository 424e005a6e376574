// The Initial HAL called more than once in one transaction: an application
// may call ProcessFsrlInput whenever it wants, also twice in one task of its
// queue, where every read shares one snapshot of the signal groups. A call
// that finds nothing new succeeds quietly and leaves the next calls intact.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "hal_test_fixture.h"
#include "orx/log/logging_level.h"
#include "orx/testing/log_capture.h"

namespace fsrl_test {
namespace {

using orx::log::LoggingLevel;
using orx::testing::LogCapture;

// The number of warnings and errors captured, with the first few for a
// readable failure.
std::string Complaints(const LogCapture& log) {
    std::size_t count = 0;
    std::string first;
    for (const auto& line : log.lines()) {
        if (line.level == LoggingLevel::kWarn || line.level == LoggingLevel::kError) {
            if (++count <= 3U) {
                first += "\n  " + line.context_id + ": " + line.text;
            }
        }
    }
    return count == 0U ? "" : std::to_string(count) + " warnings and errors, first:" + first;
}

class TransactionTest : public HalTest {
  protected:
    // Two processing calls in one task of the queue, that is one transaction;
    // `between` runs between them.
    template <typename F>
    std::pair<Status, Status> TwoCyclesInOneTask(F&& between) {
        std::optional<Status> first;
        std::optional<Status> second;
        RunOnQueue([&] {
            first = hal_.ProcessFsrlInput();
            between();
            second = hal_.ProcessFsrlInput();
        });
        return {first.value_or(ErrorCode::kBadState), second.value_or(ErrorCode::kBadState)};
    }
};

TEST_F(TransactionTest, SecondCallOfATaskFindsNothingNewAndBreaksNoLaterCall) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(7U, 1000U));
    const LogCapture log{LoggingLevel::kWarn};

    const auto [first, second] = TwoCyclesInOneTask([] {});
    EXPECT_EQ(first.code(), ErrorCode::kSuccess);
    EXPECT_EQ(second.code(), ErrorCode::kSuccess);
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(status_notifications_, 1);
    EXPECT_EQ(Detections().info().scan_id(), 7U);

    // The next task has nothing new either.
    const Status third = Cycle();
    EXPECT_EQ(third.code(), ErrorCode::kSuccess);
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Complaints(log), "");

    // A later scan still arrives, whole.
    const RadarScanValues later = MakeScan(8U, 1050U);
    Publish(later);
    EXPECT_EQ(Cycle().code(), ErrorCode::kSuccess);
    EXPECT_EQ(detection_notifications_, 2);
    EXPECT_EQ(status_notifications_, 2);
    const auto detections = Detections();
    EXPECT_EQ(detections.info().scan_id(), 8U);
    EXPECT_EQ(detections.info().time_stamps().mid_range(), 1050);
    EXPECT_EQ(detections.detections()[199].range(),
              static_cast<float>(later.detections[199].range));
    EXPECT_EQ(RadarStatus().scan_id(), 8U);
    EXPECT_EQ(Complaints(log), "");
}

// A scan published between the two calls of one task is not seen in that task
// (its reads share the task's snapshot), and arrives whole in the next one.
TEST_F(TransactionTest, ScanPublishedBetweenTheCallsOfATaskArrivesInTheNextTask) {
    CreateHal();
    SubscribeAll();
    Publish(MakeScan(7U, 1000U));
    const LogCapture log{LoggingLevel::kWarn};
    const RadarScanValues later = MakeScan(8U, 1050U);

    const auto [first, second] = TwoCyclesInOneTask([this, &later] { Publish(later); });
    EXPECT_EQ(first.code(), ErrorCode::kSuccess);
    EXPECT_EQ(second.code(), ErrorCode::kSuccess);
    EXPECT_EQ(detection_notifications_, 1);
    EXPECT_EQ(Detections().info().scan_id(), 7U);

    EXPECT_EQ(Cycle().code(), ErrorCode::kSuccess);
    EXPECT_EQ(detection_notifications_, 2);
    EXPECT_EQ(status_notifications_, 2);
    const auto detections = Detections();
    EXPECT_EQ(detections.info().scan_id(), 8U);
    EXPECT_EQ(detections.detections()[0].range(), static_cast<float>(later.detections[0].range));
    EXPECT_EQ(Complaints(log), "");
}

}  // namespace
}  // namespace fsrl_test
