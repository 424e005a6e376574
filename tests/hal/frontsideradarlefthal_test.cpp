// The HAL handle: forwarding, the empty-handle error and ownership.
#include "frontsideradarlefthal.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "frontsideradarlefthal_p.h"
#include "orx/afw/core/notifier.h"
#include "orx/testing/counting_memory_resource.h"

namespace front_side_radar_left_hal {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Notifier;
using orx::afw::core::Status;
using orx::afw::core::StatusOr;
using orx::afw::core::Subscription;

// An implementation whose results the test chooses, and which counts its
// destructions.
class FakeImpl final : public FrontSideRadarLeftHal::Impl {
  public:
    explicit FakeImpl(int* destructions) : Impl(nullptr, "FakeImpl"), destructions_{destructions} {}
    ~FakeImpl() override { ++*destructions_; }

    Status RequestServiceMode(ServiceMode mode) override {
        requested_modes.push_back(mode);
        return request_result;
    }
    Status ProcessFsrlInput() override { return process_result; }
    StatusOr<radar_service::CornerRadarDetections> GetFsrlDetections() const override {
        if (get_result.IsError()) {
            return get_result;
        }
        radar_service::CornerRadarDetections detections;
        detections.info_.scan_id_ = 42U;
        return detections;
    }
    Subscription SubscribeToFsrlDetections(FrontSideRadarLeftHal::Callback callback) override {
        return detections_notifier.Subscribe(std::move(callback));
    }
    StatusOr<radar_service::RadarStatus> GetFsrlStatus() const override {
        if (get_result.IsError()) {
            return get_result;
        }
        radar_service::RadarStatus status;
        status.scan_id_ = 9U;
        return status;
    }
    Subscription SubscribeToFsrlStatus(FrontSideRadarLeftHal::Callback callback) override {
        return status_notifier.Subscribe(std::move(callback));
    }
    StatusOr<ServiceMode> GetServiceMode() const override {
        if (get_result.IsError()) {
            return get_result;
        }
        return ServiceMode::kActive;
    }
    Subscription SubscribeToServiceMode(FrontSideRadarLeftHal::Callback callback) override {
        return service_mode_notifier.Subscribe(std::move(callback));
    }

    Status request_result{ErrorCode::kSuccess};
    Status process_result{ErrorCode::kSuccess};
    Status get_result{ErrorCode::kSuccess};
    std::vector<ServiceMode> requested_modes;
    Notifier<void()> detections_notifier;
    Notifier<void()> status_notifier;
    Notifier<void()> service_mode_notifier;

  private:
    int* destructions_;
};

// Exposes the protected constructor that takes an implementation.
class TestHandle : public FrontSideRadarLeftHal {
  public:
    explicit TestHandle(ImplPtr impl) noexcept : FrontSideRadarLeftHal(std::move(impl)) {}
};

class FrontSideRadarLeftHalTest : public ::testing::Test {
  protected:
    TestHandle MakeHandle(FakeImpl** impl_out, int* destructions) {
        auto impl = orx::pmr::MakeUnique<FakeImpl>(&resource_, destructions);
        *impl_out = impl.get();
        return TestHandle{FrontSideRadarLeftHal::ImplPtr{std::move(impl)}};
    }

    orx::testing::CountingMemoryResource resource_;
};

void ExpectEveryCallThrows(FrontSideRadarLeftHal& sut) {
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"RequestServiceMode", [&] { (void)sut.RequestServiceMode(ServiceMode::kActive); }},
        {"ProcessFsrlInput", [&] { (void)sut.ProcessFsrlInput(); }},
        {"GetFsrlDetections", [&] { (void)sut.GetFsrlDetections(); }},
        {"SubscribeToFsrlDetections", [&] { (void)sut.SubscribeToFsrlDetections([] {}); }},
        {"GetFsrlStatus", [&] { (void)sut.GetFsrlStatus(); }},
        {"SubscribeToFsrlStatus", [&] { (void)sut.SubscribeToFsrlStatus([] {}); }},
        {"GetServiceMode", [&] { (void)sut.GetServiceMode(); }},
        {"SubscribeToServiceMode", [&] { (void)sut.SubscribeToServiceMode([] {}); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(),
                         "Function called on default constructed FrontSideRadarLeftHal");
        }
    }
}

// A handle tests true only where it can be used; it must not slip into
// arithmetic, comparisons or a bool parameter unasked.
static_assert(std::is_constructible_v<bool, const FrontSideRadarLeftHal&>);
static_assert(!std::is_convertible_v<const FrontSideRadarLeftHal&, bool>);
static_assert(!std::is_convertible_v<const FrontSideRadarLeftHal&, int>);
static_assert(noexcept(static_cast<bool>(std::declval<const FrontSideRadarLeftHal&>())));

TEST_F(FrontSideRadarLeftHalTest, TellsWhetherItHoldsAnImplementation) {
    int destructions = 0;
    FakeImpl* impl = nullptr;

    const FrontSideRadarLeftHal empty;
    EXPECT_FALSE(empty);

    FrontSideRadarLeftHal source = MakeHandle(&impl, &destructions);
    EXPECT_TRUE(source);

    FrontSideRadarLeftHal sut{std::move(source)};
    EXPECT_TRUE(sut);
    EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): the point of the test

    // Taking the implementation back leaves the other handle empty.
    source = std::move(sut);
    EXPECT_TRUE(source);
    EXPECT_FALSE(sut);  // NOLINT(bugprone-use-after-move)

    // Resetting by assigning an empty handle destroys the implementation.
    source = FrontSideRadarLeftHal{};
    EXPECT_FALSE(source);
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(resource_.blocks_in_use(), 0U);
    ExpectEveryCallThrows(source);
}

TEST_F(FrontSideRadarLeftHalTest, DefaultConstructedHandleThrowsOnEveryCall) {
    FrontSideRadarLeftHal sut;
    ExpectEveryCallThrows(sut);
}

TEST_F(FrontSideRadarLeftHalTest, MovedFromHandleThrowsAndTheTargetWorks) {
    int destructions = 0;
    FakeImpl* impl = nullptr;
    TestHandle source = MakeHandle(&impl, &destructions);

    FrontSideRadarLeftHal sut{std::move(source)};

    ExpectEveryCallThrows(source);  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_TRUE(sut.ProcessFsrlInput().ok());
    EXPECT_EQ(destructions, 0);
}

TEST_F(FrontSideRadarLeftHalTest, ResultsPassThroughUnchanged) {
    int destructions = 0;
    FakeImpl* impl = nullptr;
    TestHandle sut = MakeHandle(&impl, &destructions);

    for (const ErrorCode code : {ErrorCode::kSuccess, ErrorCode::kFailure, ErrorCode::kBusy,
                                 ErrorCode::kNotAvailable, ErrorCode::kPending}) {
        SCOPED_TRACE(static_cast<int>(code));
        impl->request_result = code;
        impl->process_result = code;
        EXPECT_EQ(sut.RequestServiceMode(ServiceMode::kInactive).code(), code);
        EXPECT_EQ(sut.ProcessFsrlInput().code(), code);
    }
    EXPECT_EQ(impl->requested_modes.back(), ServiceMode::kInactive);

    EXPECT_EQ(sut.GetFsrlDetections()->info_.scan_id_, 42U);
    EXPECT_EQ(sut.GetFsrlStatus()->scan_id_, 9U);
    EXPECT_EQ(*sut.GetServiceMode(), ServiceMode::kActive);

    impl->get_result = ErrorCode::kNotAvailable;
    EXPECT_EQ(sut.GetFsrlDetections().status().code(), ErrorCode::kNotAvailable);
    EXPECT_EQ(sut.GetFsrlStatus().status().code(), ErrorCode::kNotAvailable);
    EXPECT_EQ(sut.GetServiceMode().status().code(), ErrorCode::kNotAvailable);
}

TEST_F(FrontSideRadarLeftHalTest, SubscriptionsReachTheImplementation) {
    int destructions = 0;
    FakeImpl* impl = nullptr;
    TestHandle sut = MakeHandle(&impl, &destructions);
    int detections = 0;
    int status = 0;
    int service_mode = 0;

    const Subscription a = sut.SubscribeToFsrlDetections([&detections] { ++detections; });
    const Subscription b = sut.SubscribeToFsrlStatus([&status] { ++status; });
    const Subscription c = sut.SubscribeToServiceMode([&service_mode] { ++service_mode; });
    impl->detections_notifier.Notify();
    impl->status_notifier.Notify();
    impl->status_notifier.Notify();

    EXPECT_EQ(detections, 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(service_mode, 0);
}

TEST_F(FrontSideRadarLeftHalTest, MoveAssignmentDestroysTheOldImplementationOnce) {
    int old_destructions = 0;
    int new_destructions = 0;
    FakeImpl* old_impl = nullptr;
    FakeImpl* new_impl = nullptr;
    TestHandle sut = MakeHandle(&old_impl, &old_destructions);
    TestHandle source = MakeHandle(&new_impl, &new_destructions);
    new_impl->process_result = ErrorCode::kBusy;
    ASSERT_EQ(resource_.blocks_in_use(), 2U);

    sut = std::move(source);

    EXPECT_EQ(old_destructions, 1);
    EXPECT_EQ(new_destructions, 0);
    EXPECT_EQ(resource_.blocks_in_use(), 1U);
    EXPECT_EQ(sut.ProcessFsrlInput().code(), ErrorCode::kBusy);
    ExpectEveryCallThrows(source);  // NOLINT(bugprone-use-after-move)
}

TEST_F(FrontSideRadarLeftHalTest, DestroyingReturnsTheWholeBlockToItsResource) {
    int destructions = 0;
    {
        FakeImpl* impl = nullptr;
        const TestHandle sut = MakeHandle(&impl, &destructions);
        EXPECT_EQ(resource_.bytes_in_use(), sizeof(FakeImpl));
    }
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(resource_.blocks_in_use(), 0U);
    EXPECT_EQ(resource_.bytes_in_use(), 0U);

    FrontSideRadarLeftHal empty;
    FrontSideRadarLeftHal other;
    empty = std::move(other);  // moving nothing into nothing destroys nothing
    EXPECT_EQ(resource_.allocations(), 1U);
}

}  // namespace
}  // namespace front_side_radar_left_hal
