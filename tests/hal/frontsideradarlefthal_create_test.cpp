// Creating the HAL by instance id, with descriptors the test registers: this
// executable links the HAL's objects without the static "Initial"
// registration, so it starts with no descriptor at all.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "frontsideradarlefthal.h"
#include "frontsideradarlefthal_p.h"
#include "initialfrontsideradarlefthal.h"
#include "orx/afw/core/component_descriptor.h"
#include "orx/testing/log_capture.h"

namespace front_side_radar_left_hal {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::StatusOr;

constexpr char kNoInstanceLine[] =
    "Error creating HAL interface without instance id, since there are {} registered instances. "
    "instance_id: NoInstanceId";

std::string NoInstanceLine(int registered) {
    std::string line = kNoInstanceLine;
    line.replace(line.find("{}"), 2U, std::to_string(registered));
    return line;
}

// A variant whose Create answers with a chosen error.
class FailingDescriptor final : public FrontSideRadarLeftHal::Descriptor {
  public:
    FailingDescriptor(std::string_view instance_id, ErrorCode error)
        : Descriptor(instance_id), error_{error} {}
    StatusOr<FrontSideRadarLeftHal::ImplPtr> Create(
        const orx::afw::core::ContextualObject* /*context_parent*/) const override {
        ++calls;
        return error_;
    }
    mutable int calls{0};

  private:
    ErrorCode error_;
};

// Registered under the HAL's interface id but not a HAL descriptor.
class ForeignDescriptor final : public orx::afw::core::ComponentDescriptor {
  public:
    explicit ForeignDescriptor(std::string_view instance_id)
        : ComponentDescriptor(k_interface_id(), instance_id) {}
};

TEST(FrontSideRadarLeftHalCreateTest, WithoutDescriptorsNothingIsCreated) {
    const orx::testing::LogCapture log;
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "NoInstanceId").status().code(),
              ErrorCode::kFailure);
    EXPECT_EQ(log.Count(NoInstanceLine(0)), 1U);
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "Initial").status().code(),
              ErrorCode::kFailure);
    EXPECT_EQ(log.lines().size(), 1U);
}

TEST(FrontSideRadarLeftHalCreateTest, TheOnlyVariantIsFoundWithoutInstanceId) {
    const FailingDescriptor only{"Only", ErrorCode::kBusy};
    const orx::testing::LogCapture log;
    // The descriptor's own error comes back unchanged, so it was the one asked.
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "NoInstanceId").status().code(),
              ErrorCode::kBusy);
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "Only").status().code(), ErrorCode::kBusy);
    EXPECT_EQ(only.calls, 2);
    EXPECT_TRUE(log.lines().empty());
}

TEST(FrontSideRadarLeftHalCreateTest, TwoVariantsNeedAnInstanceId) {
    const FailingDescriptor first{"First", ErrorCode::kNotAvailable};
    const FailingDescriptor second{"Second", ErrorCode::kTimeout};
    const orx::testing::LogCapture log;
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "NoInstanceId").status().code(),
              ErrorCode::kFailure);
    EXPECT_EQ(log.Count(NoInstanceLine(2)), 1U);
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "Second").status().code(),
              ErrorCode::kTimeout);
    EXPECT_EQ(first.calls, 0);
}

TEST(FrontSideRadarLeftHalCreateTest, UnknownAndForeignDescriptorsGiveFailureWithoutLog) {
    const FailingDescriptor known{"Known", ErrorCode::kBusy};
    const ForeignDescriptor foreign{"Foreign"};
    const orx::testing::LogCapture log;
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "Unknown").status().code(),
              ErrorCode::kFailure);
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "Foreign").status().code(),
              ErrorCode::kFailure);
    EXPECT_TRUE(log.lines().empty());
}

TEST(FrontSideRadarLeftHalCreateTest, AnOnlyVariantNamedNoInstanceIdIsRefusedSilently) {
    const FailingDescriptor odd{"NoInstanceId", ErrorCode::kBusy};
    const orx::testing::LogCapture log;
    EXPECT_EQ(FrontSideRadarLeftHal::Create(nullptr, "NoInstanceId").status().code(),
              ErrorCode::kFailure);
    EXPECT_EQ(odd.calls, 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(FrontSideRadarLeftHalCreateTest, TheInitialDescriptorBuildsAWorkingHandle) {
    const orx::testing::LogCapture log{orx::log::LoggingLevel::kError};
    const InitialFrontSideRadarLeftHal::Descriptor initial;
    auto hal = FrontSideRadarLeftHal::Create(nullptr, "NoInstanceId");
    ASSERT_TRUE(hal.ok());
    // No parent: the start-up says so, and the handle still answers.
    EXPECT_EQ(log.Count("InitialFrontSideRadarLeftHal::Impl: context_parent contextual object was "
                        "not present"),
              1U);
    EXPECT_FALSE(hal->GetFsrlDetections()->info().is_valid());
}

TEST(FrontSideRadarLeftHalCreateTest, OnlyASuccessfulCreateGivesAHandleThatHoldsAnImplementation) {
    const orx::testing::LogCapture log{orx::log::LoggingLevel::kError};
    const InitialFrontSideRadarLeftHal::Descriptor initial;
    const FailingDescriptor failing{"Failing", ErrorCode::kBusy};

    auto created = FrontSideRadarLeftHal::Create(nullptr, "Initial");
    ASSERT_TRUE(created.ok());
    FrontSideRadarLeftHal sut = std::move(created).value();
    EXPECT_TRUE(sut);

    // A failed Create has no handle to hand out; the one kept stays as it was.
    EXPECT_FALSE(FrontSideRadarLeftHal::Create(nullptr, "Failing").ok());
    EXPECT_TRUE(sut);

    // Moved on, then reset: the handle is empty and refuses every call.
    FrontSideRadarLeftHal moved{std::move(sut)};
    EXPECT_FALSE(sut);  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_TRUE(moved);
    moved = FrontSideRadarLeftHal{};
    EXPECT_FALSE(moved);
    EXPECT_THROW((void)moved.ProcessFsrlInput(), std::logic_error);
}

}  // namespace
}  // namespace front_side_radar_left_hal
