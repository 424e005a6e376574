// Tests of the radar-side scan encoder: what it encodes and protects is what
// the host E2E library accepts and decodes.
#include "fsrl/radar_sim/scan_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fsrl/radar_sim/signal_database.h"
#include "orx/afw/core/signal_property_status.h"
#include "radar_receiver.h"

namespace {

using fsrl::radar_sim::DetectionMode;
using fsrl::radar_sim::DetectionQuality;
using fsrl::radar_sim::GroupPayloadLength;
using fsrl::radar_sim::kGroupCount;
using fsrl::radar_sim::RadarScanValues;
using fsrl::radar_sim::ScanEncoder;
using fsrl_tools_test::GroupReceiver;
using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

// The length must match the group exactly, since the encoder refuses a buffer of another size. The
// zero fill gives two payloads that are compared later the same starting content.
std::vector<std::uint8_t> Payload(std::size_t group) {
    return std::vector<std::uint8_t>(GroupPayloadLength(group), 0U);
}

// A scan that uses every part of RadarScanValues, with values off the raw grid.
RadarScanValues SampleScan() {
    // The numbers are formulas of the index, so neighbouring slots differ and a value that lands
    // in the wrong slot shows. They must also stay inside the raw fields, or Quantise and the
    // encoder refuse the whole sample.
    RadarScanValues v{};
    v.scan_id = 231U;
    // The message counter has 4 bits, so 15 is the largest value that can stand here.
    v.object_message_counter = 9U;
    // The signed quantities run through zero to cover both signs: azimuth goes from -1.9 to about
    // 1.9 and range rate from -100 to 99. Range ends at 1.234 * 199 = 245.566.
    for (std::size_t i = 0U; i < v.detections.size(); ++i) {
        auto& d = v.detections[i];
        const double x = static_cast<double>(i);
        d.snr = 0.3 * x / 2.0;
        d.rcs = -40.0 + 0.4 * x;
        d.azimuth = -1.9 + 0.0191 * x;
        d.elevation = -0.45 + 0.0045 * x;
        d.range = 1.234 * x;
        d.range_rate = -100.0 + x;
        // Dynamic repeats every 3 slots, mode and quality every 4. Slot 197 therefore has mode 1,
        // slot 198 is dynamic, and slot 199 has quality 3, which is kUnpopulated but still carries
        // its other values. The checks by hand below rely on this.
        d.dynamic = i % 3U == 0U;
        d.mode = static_cast<DetectionMode>(i % 4U);
        d.quality = static_cast<DetectionQuality>(i % 4U);
    }
    for (std::size_t j = 0U; j < v.objects.size(); ++j) {
        auto& o = v.objects[j];
        const double x = static_cast<double>(j);
        o.lateral_position = -100.0 + 10.03 * x;
        o.longitudinal_position = 200.0 - 7.7 * x;
        o.lateral_velocity = -50.0 + x;
        o.longitudinal_velocity = 40.0 - x;
        o.heading = -3.0 + 0.3 * x;
        o.width = 0.3 + 0.37 * x;
        o.length = 1.0 + 2.5 * x;
        // Ids run from 1 to 20, so none equals the zero of an object that was not filled in.
        o.object_id = static_cast<std::uint8_t>(j + 1U);
        o.confidence = static_cast<std::uint8_t>(5U * j);
        o.object_class = static_cast<std::uint8_t>(j % 6U);
    }
    // Every status member differs from the others, so that a member bound to
    // the wrong signal shows.
    auto& s1 = v.status1;
    // Eight different bytes reveal a swapped byte order. The other three stamps cover all bits
    // set, the lowest bit alone and the highest bit alone, which a detour through a signed or
    // floating type would damage.
    s1.time_stamp_short = 0x0102030405060708ULL;
    s1.time_stamp_near = 0xFFFFFFFFFFFFFFFFULL;
    s1.time_stamp_mid = 1U;
    s1.time_stamp_long = 0x8000000000000000ULL;
    s1.x_axis_offset = 3.7;
    s1.y_axis_offset = -0.85;
    s1.z_axis_offset = 0.55;
    s1.x_orientation = -1.5;
    s1.y_orientation = 2.5;
    // Off the raw grid on purpose: it arrives as 45.0, which the round trip checks by hand.
    s1.z_orientation = 45.04;
    s1.blockage = 3U;  // outside the enumeration, still carried
    s1.interference = 1U;
    s1.fault_reason = 128U;
    s1.safety_failure = 1U;
    s1.sensor_state = 2U;
    s1.emitting = 1U;
    s1.time_stamp_status = 1U;
    s1.rsp_status_info = 8U;
    s1.phase_noise = 4U;
    s1.interface_version_major = 14U;
    s1.interface_version_minor = 11U;
    s1.software_version_major = 200U;
    s1.software_version_minor = 201U;
    auto& s2 = v.status2;
    s2.time_stamp_objects = 0x1122334455667788ULL;
    s2.azimuth_misalignment = 12.5;
    s2.elevation_misalignment = -3.3;
    s2.interference_level = 77U;
    s2.blockage_level = 66U;
    s2.calibration_result = 1U;
    s2.calibration_state = 2U;
    s2.calibration_progress = 55U;
    s2.object_safety_failure = 1U;
    s2.status_safety_failure = 1U;
    s2.state_machine_status = 3U;
    s2.comm_fault_reason = 128U;
    s2.object_list_fault_reason = 64U;
    s2.track_status_info = 7U;
    s2.pcan_sync_status = 1U;
    s2.object_sensor_state = 2U;
    return v;
}

// Sends the sample through the whole chain, group by group: ProtectGroup, the receiver's check and
// decoding, then StoreDecoded. The result is compared with what Quantise predicts, because the
// unrounded sample cannot come back exactly.
TEST(ScanEncoder, EveryGroupIsAcceptedAndDecodesToTheQuantisedValues) {
    ScanEncoder sut;
    const RadarScanValues sent = SampleScan();
    RadarScanValues expected = sent;
    ASSERT_TRUE(sut.Quantise(expected).ok());

    // Lives outside the loop because StoreDecoded fills in the part of the scan that one group
    // carries. The checks after the loop need detections, objects and both status groups together.
    RadarScanValues received{};
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        SCOPED_TRACE(std::string{fsrl::radar_sim::GroupName(group)});
        std::vector<std::uint8_t> payload = Payload(group);
        ASSERT_TRUE(sut.ProtectGroup(group, sent, {payload.data(), payload.size()}).ok());
        GroupReceiver receiver{group};
        const auto [code, extended] = receiver.Receive(payload);
        EXPECT_EQ(code, ErrorCode::kSuccess);
        EXPECT_EQ(extended, SignalPropertyStatusCode::kE2eOk);
        // values() refers to the receiver's own storage, so it is used while the receiver still
        // exists.
        ASSERT_TRUE(sut.StoreDecoded(group, receiver.values(), received).ok());

        // The decoded values encode to the same payload as the quantised ones.
        std::vector<std::uint8_t> again = Payload(group);
        std::vector<std::uint8_t> quantised = Payload(group);
        // Comparing payloads covers every signal of the group without a member-by-member
        // comparison. EncodeGroup is used because ProtectGroup advances the counter at each call,
        // so two protected payloads would differ even for equal values.
        ASSERT_TRUE(sut.EncodeGroup(group, received, {again.data(), again.size()}).ok());
        ASSERT_TRUE(sut.EncodeGroup(group, expected, {quantised.data(), quantised.size()}).ok());
        EXPECT_EQ(again, quantised);
    }
    // A few values by hand: the raw step is applied, nothing else.
    EXPECT_EQ(received.scan_id, 231U);
    // Slot 197 was sent as 1.234 * 197 = 243.098, which is 24309.8 steps of 0.01 and rounds to
    // 24310, hence 243.1.
    EXPECT_DOUBLE_EQ(received.detections[197].range, 243.1);
    // Exact equality on doubles: Quantise and the decoder must turn a raw value back into a
    // physical one with the same arithmetic, down to the last bit.
    EXPECT_EQ(received.detections[197].range, expected.detections[197].range);
    EXPECT_EQ(received.detections[197].mode, DetectionMode::kNear);
    EXPECT_EQ(received.detections[199].quality, DetectionQuality::kUnpopulated);
    EXPECT_TRUE(received.detections[198].dynamic);
    // The 64-bit stamps are compared as integers here. The test by signal name converts them to
    // double, where the low bits of such large values are lost.
    EXPECT_EQ(received.status1.time_stamp_short, 0x0102030405060708ULL);
    EXPECT_EQ(received.status1.time_stamp_near, 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(received.status1.time_stamp_long, 0x8000000000000000ULL);
    EXPECT_EQ(received.status1.fault_reason, 128U);
    EXPECT_EQ(received.status1.blockage, 3U);
    EXPECT_DOUBLE_EQ(received.status1.z_orientation, 45.0);
    EXPECT_DOUBLE_EQ(received.status2.azimuth_misalignment, 12.5);
    EXPECT_EQ(received.status2.comm_fault_reason, 128U);
    EXPECT_EQ(received.objects[19].object_id, 20U);
    EXPECT_EQ(received.object_message_counter, 9U);
}

// Each member reaches the signal of its name, read back by name through the
// E2E library: a member bound to another signal fails here.
TEST(ScanEncoder, MembersTravelInTheSignalsOfTheirNames) {
    ScanEncoder sut;
    const RadarScanValues sent = SampleScan();
    // The expected values come from the quantised copy while the unrounded scan is what gets
    // encoded, so the test also covers the encoder's own rounding.
    RadarScanValues q = sent;
    ASSERT_TRUE(sut.Quantise(q).ok());
    // A detection group holds five detections, so number 13 is 2 * 5 + 3. Object groups start at
    // 40 and hold two objects, so object 7 is (43 - 40) * 2 + 1. Changing either index means
    // changing the groups and signal names in the table below.
    const auto& d = q.detections[13];  // group 2, slot 3
    const auto& o = q.objects[7];      // group 43, slot 1
    const auto& s1 = q.status1;
    const auto& s2 = q.status2;
    // `signal` must be a name from the table of `group`, because the lookup below runs until it
    // finds a match.
    struct Case {
        std::size_t group;
        const char* signal;
        double expected;  // floats as they are, integers converted
    };
    // One expected type serves floats and integers. Above 2^53 the conversion rounds, but the
    // received integer is converted the same way, so equal integers still compare equal.
    const auto u = [](std::uint64_t value) { return static_cast<double>(value); };
    const Case cases[] = {
        {2U, "RSDS4Detn010To014ScanID", u(q.scan_id)},
        {2U, "RSDS4Detn010To014EleAng3", d.elevation},
        {2U, "RSDS4Detn010To014Range3", d.range},
        {2U, "RSDS4Detn010To014Mode3", u(static_cast<std::uint64_t>(d.mode))},
        {2U, "RSDS4Detn010To014AziAng3", d.azimuth},
        {2U, "RSDS4Detn010To014SNR3", d.snr},
        {2U, "RSDS4Detn010To014RngRt3", d.range_rate},
        {2U, "RSDS4Detn010To014Quality3", u(static_cast<std::uint64_t>(d.quality))},
        {2U, "RSDS4Detn010To014DynPrPty3", u(d.dynamic ? 1U : 0U)},
        {2U, "RSDS4Detn010To014RCS3", d.rcs},
        {43U, "RSDS4Obj06To07LatPos1", o.lateral_position},
        {43U, "RSDS4Obj06To07LongPos1", o.longitudinal_position},
        {43U, "RSDS4Obj06To07LatVel1", o.lateral_velocity},
        {43U, "RSDS4Obj06To07LongVel1", o.longitudinal_velocity},
        {43U, "RSDS4Obj06To07HeadAng1", o.heading},
        {43U, "RSDS4Obj06To07ObjWid1", o.width},
        {43U, "RSDS4Obj06To07ObjLen1", o.length},
        {43U, "RSDS4Obj06To07ObjID1", u(o.object_id)},
        {43U, "RSDS4Obj06To07Confidance1", u(o.confidence)},
        {43U, "RSDS4Obj06To07ObjClas1", u(o.object_class)},
        {43U, "RSDS4Obj06To07MsgCntr", u(q.object_message_counter)},
        {50U, "RSDS4SigSts1TimeStamp0", u(s1.time_stamp_short)},
        {50U, "RSDS4SigSts1TimeStamp1", u(s1.time_stamp_near)},
        {50U, "RSDS4SigSts1TimeStamp2", u(s1.time_stamp_mid)},
        {50U, "RSDS4SigSts1TimeStamp3", u(s1.time_stamp_long)},
        {50U, "RSDS4SigSts1XAxisOffs", s1.x_axis_offset},
        {50U, "RSDS4SigSts1YAxisOffs", s1.y_axis_offset},
        {50U, "RSDS4SigSts1ZAxisOffs", s1.z_axis_offset},
        {50U, "RSDS4SigSts1XOrientAng", s1.x_orientation},
        {50U, "RSDS4SigSts1YOrientAng", s1.y_orientation},
        {50U, "RSDS4SigSts1ZOrientAng", s1.z_orientation},
        {50U, "RSDS4SigSts1Blockage", u(s1.blockage)},
        {50U, "RSDS4SigSts1Interference", u(s1.interference)},
        {50U, "RSDS4SigSts1DtnListFaultReason", u(s1.fault_reason)},
        {50U, "RSDS4SigSts1DtnListSysSftyFailureFlag", u(s1.safety_failure)},
        {50U, "RSDS4SigSts1RdrStsDetn", u(s1.sensor_state)},
        {50U, "RSDS4SigSts1RdrEmsnSts", u(s1.emitting)},
        {50U, "RSDS4SigSts1TimeStampStatus", u(s1.time_stamp_status)},
        {50U, "RSDS4SigSts1RSPStatusInfo", u(s1.rsp_status_info)},
        {50U, "RSDS4SigSts1PhaseNoise", u(s1.phase_noise)},
        {50U, "RSDS4SigSts1IfVersMajor", u(s1.interface_version_major)},
        {50U, "RSDS4SigSts1IfVersMinor", u(s1.interface_version_minor)},
        {50U, "RSDS4SigSts1SWVersMajor", u(s1.software_version_major)},
        {50U, "RSDS4SigSts1SWVersMinor", u(s1.software_version_minor)},
        {50U, "RSDS4SigSts1ScanID", u(q.scan_id)},
        {51U, "RSDS4SigSts2TimeStampObj", u(s2.time_stamp_objects)},
        {51U, "RSDS4SigSts2AziMisAlnmntAng", s2.azimuth_misalignment},
        {51U, "RSDS4SigSts2EleMisAlnmntAng", s2.elevation_misalignment},
        {51U, "RSDS4SigSts2InterferenceLev", u(s2.interference_level)},
        {51U, "RSDS4SigSts2BlockageLev", u(s2.blockage_level)},
        {51U, "RSDS4SigSts2CalRltSts", u(s2.calibration_result)},
        {51U, "RSDS4SigSts2CalSts", u(s2.calibration_state)},
        {51U, "RSDS4SigSts2CalPrgrsSts", u(s2.calibration_progress)},
        {51U, "RSDS4SigSts2ObjSysSftyFailureFlag", u(s2.object_safety_failure)},
        {51U, "RSDS4SigSts2StsSysSftyFailureFlag", u(s2.status_safety_failure)},
        {51U, "RSDS4SigSts2StateMachineStatus", u(s2.state_machine_status)},
        {51U, "RSDS4SigSts2CommFltReason", u(s2.comm_fault_reason)},
        {51U, "RSDS4SigSts2ObjListFaultReason", u(s2.object_list_fault_reason)},
        {51U, "RSDS4SigSts2TrackStatusInfo", u(s2.track_status_info)},
        {51U, "RSDS4SigSts2PCANSyncStatusInfo", u(s2.pcan_sync_status)},
        {51U, "RSDS4SigSts2RdrStsObj", u(s2.object_sensor_state)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        std::vector<std::uint8_t> payload = Payload(c.group);
        // Encoded without protection, since the subject is which signal a member reaches and not
        // whether the check accepts the payload.
        ASSERT_TRUE(sut.EncodeGroup(c.group, sent, {payload.data(), payload.size()}).ok());
        GroupReceiver receiver{c.group};
        // The verdict is dropped because this payload was not protected. The test relies on the
        // receiver decoding the values whatever the check says.
        static_cast<void>(receiver.Receive(payload));
        const SignalAdapter_Signal* signals = fsrl::radar_sim::GroupSignals(c.group);
        // The receiver's values are in signal table order, so the position of the name in the
        // table is also the position of its value.
        std::size_t index = 0U;
        while (fsrl::radar_sim::SignalName(signals[index]) != c.signal) {
            ++index;
        }
        const SignalAdapter_SignalValue value = receiver.values()[index];
        // The signal's type decides which member of the value holds the result; reading the other
        // one would not give the number that was sent.
        if (signals[index].value_type == SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT) {
            EXPECT_EQ(value.double_float, c.expected);
        } else {
            EXPECT_EQ(static_cast<double>(value.unsigned_int), c.expected);
        }
    }
}

// Sets one detection and looks for it at its computed place: 197 = 39 * 5 + 2, so group 39, slot
// 2. The neighbouring slot must keep its default range of 0, which shows that the value was not
// written twice or one slot off.
TEST(ScanEncoder, DetectionNumberSelectsGroupAndSlot) {
    ScanEncoder sut;
    RadarScanValues values{};
    values.detections[197].range = 42.0;  // group 39, slot 2
    std::vector<std::uint8_t> payload = Payload(39U);
    ASSERT_TRUE(sut.ProtectGroup(39U, values, {payload.data(), payload.size()}).ok());
    GroupReceiver receiver{39U};
    ASSERT_EQ(receiver.Receive(payload).first, ErrorCode::kSuccess);
    EXPECT_DOUBLE_EQ(receiver.Value("RSDS4Detn195To199Range2").double_float, 42.0);
    EXPECT_DOUBLE_EQ(receiver.Value("RSDS4Detn195To199Range1").double_float, 0.0);
}

TEST(ScanEncoder, CountersAdvanceOnePerProtection) {
    ScanEncoder sut;
    // One receiver is kept for the whole run, because the sequence check compares each counter
    // with the one before.
    GroupReceiver receiver{fsrl::radar_sim::kStatus2Group};
    const RadarScanValues values{};
    // 300 payloads take the 8-bit counter past its wrap: payload 255 carries 255, payload 256
    // carries 0 and payload 299 carries 43. The receiver must accept the step from 255 to 0 as a
    // normal advance.
    for (int n = 0; n < 300; ++n) {
        std::vector<std::uint8_t> payload = Payload(fsrl::radar_sim::kStatus2Group);
        ASSERT_TRUE(sut.ProtectGroup(fsrl::radar_sim::kStatus2Group, values,
                                     {payload.data(), payload.size()})
                        .ok());
        // The counter sits in byte 2, after the two CRC bytes of the Profile 5 header, and starts
        // at 0 for the first payload.
        EXPECT_EQ(payload[2], static_cast<std::uint8_t>(n)) << "counter byte of payload " << n;
        ASSERT_EQ(receiver.Receive(payload).second, SignalPropertyStatusCode::kE2eOk)
            << "payload " << n;
    }
}

// A refused call must have no effect: the caller's buffer keeps its content and the counter does
// not move, so the next good payload still follows the last one without a gap.
TEST(ScanEncoder, RefusesWhatItCannotEncodeAndLeavesPayloadAndCounterAlone) {
    struct Case {
        const char* label;
        std::size_t group;
        std::size_t payload_length;
        // A plain function pointer, so the lambdas in the table cannot capture; they change just
        // the scan they are given.
        void (*change)(RadarScanValues&);
        ErrorCode expected;
    };
    // Each change must touch a member that the named group carries, for example detection 17 in
    // group 3 (3 * 5 + 2), or encoding that group would not notice it. Values below the field's
    // minimum give the same code as values above its maximum, while a wrong length or group is a
    // bad argument.
    const Case cases[] = {
        {"range above the raw field", 0U, 48U,
         [](RadarScanValues& v) { v.detections[0].range = 400.0; }, ErrorCode::kValueTooLarge},
        {"negative SNR", 3U, 48U, [](RadarScanValues& v) { v.detections[17].snr = -1.0; },
         ErrorCode::kValueTooLarge},
        {"object width below its offset", 40U, 50U,
         [](RadarScanValues& v) { v.objects[1].width = 0.0; }, ErrorCode::kValueTooLarge},
        {"message counter wider than 4 bits", 45U, 50U,
         [](RadarScanValues& v) { v.object_message_counter = 16U; }, ErrorCode::kValueTooLarge},
        {"payload one byte short", 50U, 60U, [](RadarScanValues&) {}, ErrorCode::kBadArgument},
        {"unknown group", 52U, 21U, [](RadarScanValues&) {}, ErrorCode::kBadArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new encoder for each case, so that a counter of 0 afterwards means it has not
        // advanced.
        ScanEncoder sut;
        RadarScanValues values{};
        c.change(values);
        // Filled with a nonzero pattern so that even a zero written before the refusal would show.
        std::vector<std::uint8_t> payload(c.payload_length, 0xA5U);
        EXPECT_EQ(sut.ProtectGroup(c.group, values, {payload.data(), payload.size()}).code(),
                  c.expected);
        EXPECT_EQ(payload, std::vector<std::uint8_t>(c.payload_length, 0xA5U));
        // The unknown group 52 lies past the last group and has no sender whose counter could be
        // read.
        if (c.group < kGroupCount) {
            EXPECT_EQ(sut.sender(c.group).counter(), 0U);
        }
    }
}

TEST(ScanEncoder, QuantiseRoundsToTheNearestStepAndRefusesValuesOutsideTheField) {
    const ScanEncoder sut;
    RadarScanValues values{};
    // One value rounds up and one rounds down. Range: 12.3456 / 0.01 = 1234.56, so raw 1235. RCS:
    // (0.1 + 40.005) / 0.315 is about 127.3, so raw 127, which lies at about 0.
    values.detections[5].range = 12.3456;
    values.detections[5].rcs = 0.1;  // steps of 0.315 from -40.005
    ASSERT_TRUE(sut.Quantise(values).ok());
    // The expected values are written as raw * step + offset and not as rounded literals, because
    // the comparison is exact and 1235.0 * 0.01 need not equal the literal 12.35 in its last bit.
    EXPECT_EQ(values.detections[5].range, 1235.0 * 0.01);
    EXPECT_EQ(values.detections[5].rcs, 127.0 * 0.315 + -40.005);

    // Quantise does not clamp: a value outside the field is reported with the same code that
    // encoding it gives.
    values.detections[5].range_rate = 400.0;
    EXPECT_EQ(sut.Quantise(values).code(), ErrorCode::kValueTooLarge);
}

TEST(ScanEncoder, StoreDecodedNeedsOneValuePerSignal) {
    const ScanEncoder sut;
    RadarScanValues values{};
    // One value per signal is required because values are matched to signals by position. With 47
    // values group 0 is short, and the call must refuse the list as a bad argument.
    std::vector<SignalAdapter_SignalValue> too_few(47U,
                                                   SignalAdapter_SignalValue::FromUnsigned(0U));
    EXPECT_EQ(sut.StoreDecoded(0U, {too_few.data(), too_few.size()}, values).code(),
              ErrorCode::kBadArgument);
}

}  // namespace
