// The hot path of the host signal communication layer allocates nothing: a
// retrieval of a cache and a publication of a declared group. Counts the
// allocations made on the test's own thread through the global operator new
// (tests/support).
#include <gtest/gtest.h>

#include <vector>

#include "global_allocation_counter.h"
#include "signal_comm_fixture.h"

namespace signal_comm_test {
namespace {

class SignalCommAllocationTest : public SignalCommFixture {
  protected:
    static constexpr std::size_t kGroups = 52;
    static constexpr std::size_t kLength = 48;

    void SetUp() override {
        SignalCommFixture::SetUp();
        for (std::size_t k = 0; k < kGroups; ++k) {
            names_.push_back("Group" + std::to_string(k));
            Declare(names_.back().c_str(), kLength);
        }
        std::vector<const char*> groups;
        for (const auto& name : names_) {
            groups.push_back(name.c_str());
        }
        cache_ = OpenCache(OpenContext(), groups);
    }

    std::vector<std::string> names_;
    SignalComm_SignalGroupCache_t cache_{0};
};

TEST_F(SignalCommAllocationTest, PublishingAndRetrievingAllocateNothing) {
    // The context is notified of every group; deliveries run on the layer's
    // thread and are not counted here.
    std::vector<std::uint8_t> bytes(kLength, 0x5A);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bytes[0] = static_cast<std::uint8_t>(round);
        const fsrl_test::GlobalAllocationCounter counter;
        for (const auto& name : names_) {
            ASSERT_EQ(bus().Publish(kDomain, name, bytes.data(), bytes.size()), BusResult::kOk);
        }
        ASSERT_EQ(SignalComm_SignalGroupCache_Retrieve(cache_), SIGNAL_COMM_OK);
        ASSERT_EQ(SignalComm_SignalGroupCache_Retrieve(cache_), SIGNAL_COMM_OK);
        EXPECT_EQ(counter.count(), 0U);
    }
}

}  // namespace
}  // namespace signal_comm_test
