// The scan data manager allocates nothing from the heap either while it
// assembles, publishes and hands out scans (the global operator new is
// counted; see tests/support).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "global_allocation_counter.h"
#include "orx/testing/test_clocks.h"
#include "radarScanDataManager.h"
#include "scan_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(RadarScanDataManagerAllocationTest, AssemblingAndPublishingScansAllocatesNothing) {
    orx::testing::ManualMonoClock clock{orx::MonoClock::time_point{10s}};
    const auto sut = std::make_unique<RadarScanDataManager>();
    std::uint8_t shown_scan = 0U;
    std::size_t allocations = 0U;
    {
        const fsrl_test::GlobalAllocationCounter counter;
        for (std::uint8_t scan = 1U; scan <= 3U; ++scan) {
            (void)scan_test::FeedScan(*sut, scan, 100U * scan);
            shown_scan = sut->GetRadarScanDetections().info().scan_id();
            (void)sut->GetRadarScanStatus();
        }
        clock.Advance(2s);
        sut->SetLostCom();
        allocations = counter.count();
    }
    EXPECT_EQ(shown_scan, 3U);
    EXPECT_EQ(allocations, 0U);
}

TEST(RadarScanDataManagerAllocationTest, TheCounterSeesAHeapAllocation) {
    const fsrl_test::GlobalAllocationCounter counter;
    void* block = ::operator new(16U);  // a call, which the compiler may not elide
    EXPECT_EQ(counter.count(), 1U);
    ::operator delete(block);
}

}  // namespace
