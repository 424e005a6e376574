// Tests of the generated signal group records and detection traits: each record
// declares one member per signal of its group, in signal table order and of the
// signal's width, so that member k takes decoded-value slot k; member names
// follow the naming rule; the traits point at the members of the right slot.
#include "initialfrontsideradarlefthal_signal_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "initialfrontsideradarlefthal_e2e_database.h"

namespace initialfrontsideradarlefthal::types {
namespace {

// A record's position in the tuple is its group's index in the table. The tests below use one
// number for both, so a missing or extra record would pair later records with the wrong group.
static_assert(std::tuple_size_v<SignalGroupRecords> == kSignalGroupCount);
static_assert(std::tuple_size_v<DetectionRecords> == 40);
// Checks the tuple order at the first object record and at the last status record; equal sizes
// alone would not show records in a different order.
static_assert(std::is_same_v<std::tuple_element_t<40, SignalGroupRecords>, RSDS4Obj00To01>);
static_assert(std::is_same_v<std::tuple_element_t<51, SignalGroupRecords>, RSDS4SigSts2>);

// The pointer parameter exists only so that the record types can be deduced from the tuple. It is
// never dereferenced, which is why a null pointer will do and no record has to be built.
template <typename... Records>
constexpr bool AllPlainAggregates(std::tuple<Records...>*) {
    // The fold is true only if each record passes all three traits. Standard layout is what makes
    // the offsetof calls further down well defined, and trivially copyable means a record may be
    // copied as bytes.
    return ((std::is_aggregate_v<Records> && std::is_trivially_copyable_v<Records> &&
             std::is_standard_layout_v<Records>)&&...);
}
static_assert(AllPlainAggregates(static_cast<SignalGroupRecords*>(nullptr)));

// Underlying types: int16_t for the three fault reasons, whose largest enumerator is 128.
static_assert(
    std::is_same_v<std::underlying_type_t<RSDS4SigSts1DtnListFaultReasonEnum>, std::int16_t>);
static_assert(std::is_same_v<std::underlying_type_t<RSDS4SigSts2CommFltReasonEnum>, std::int16_t>);
static_assert(
    std::is_same_v<std::underlying_type_t<RSDS4SigSts2ObjListFaultReasonEnum>, std::int16_t>);
// Pins the enumerator that forces the wider type: int8_t ends at 127, so 128 needs int16_t. It
// also matches the maximum of 128 that the database holds for this signal.
static_assert(static_cast<int>(RSDS4SigSts1DtnListFaultReasonEnum::FltReason_Reserved3) == 128);
static_assert(static_cast<int>(
                  RSDS4SigSts2CommFltReasonEnum::CommFltReason_CommFltReasonPowerModeRadar) == 128);

// The types are given explicitly, as there is no argument to deduce them from. With an empty list
// the fold would be true, so the check is worth only as much as the list passed to it.
template <typename... Enums>
constexpr bool AllInt8() {
    return (std::is_same_v<std::underlying_type_t<Enums>, std::int8_t> && ...);
}
// Detection and object enumerations are sampled from different groups and slots, including the
// last ones.
static_assert(
    AllInt8<RSDS4SigSts1BlockageEnum, RSDS4SigSts1DtnListSysSftyFailureFlagEnum,
            RSDS4SigSts1InterferenceEnum, RSDS4SigSts1RdrEmsnStsEnum, RSDS4SigSts1RdrStsDetnEnum,
            RSDS4SigSts1RSPStatusInfoEnum, RSDS4SigSts1TimeStampStatusEnum,
            RSDS4SigSts1PhaseNoiseEnum, RSDS4SigSts2StateMachineStatusEnum,
            RSDS4SigSts2CalRltStsEnum, RSDS4SigSts2ObjSysSftyFailureFlagEnum,
            RSDS4SigSts2StsSysSftyFailureFlagEnum, RSDS4SigSts2CalStsEnum,
            RSDS4SigSts2RdrStsObjEnum, RSDS4SigSts2TrackStatusInfoEnum,
            RSDS4SigSts2PCANSyncStatusInfoEnum, RSDS4Detn000To004Quality0Enum,
            RSDS4Detn195To199Mode4Enum, RSDS4Detn135To139DynPrPty2Enum, RSDS4Obj00To01TrkSts0Enum,
            RSDS4Obj18To19FuseInfo1Enum, RSDS4Obj06To07RefPt1Enum, RSDS4Obj10To11ObjClas0Enum,
            RSDS4Obj12To13MtnPtnClas1Enum>());
// Seven is the highest value of a 3-bit signal and equals the maximum stored for TrackStatusInfo
// in the signal table.
static_assert(static_cast<int>(RSDS4SigSts2TrackStatusInfoEnum::TrackStatusInfo_TraStateInfoMax) ==
              7);
static_assert(static_cast<int>(RSDS4Obj06To07RefPt1Enum::RefPt_TRAIREFPOINTMIDDLE) == 9);

// Every enumerated member has a type of its own, also where the enumerators are shared.
static_assert(!std::is_same_v<RSDS4Detn000To004Mode0Enum, RSDS4Detn000To004Mode1Enum>);
// The compiler can therefore reject a status 1 value assigned to a status 2 member, even if the
// numbers mean the same.
static_assert(!std::is_same_v<RSDS4SigSts1RdrStsDetnEnum, RSDS4SigSts2RdrStsObjEnum>);

// Reads up to the first NUL without a bound, so it needs a terminated name; the database tests
// check that for the signal names.
std::string NameOf(const std::uint8_t (&name)[129]) {
    return reinterpret_cast<const char*>(name);
}

// Where each member of a group's record must lie: its signals in table order,
// each as wide as its value_byte_length and aligned to it, as a C++ compiler
// lays out the record's members.
struct ExpectedLayout {
    // Keyed by the full signal name, group part included, so a lookup with a wrong group or role
    // finds nothing.
    std::map<std::string, std::size_t> offset_by_signal;
    std::size_t size = 0;
};

// Replays the compiler's placement from the table alone: round up to the member's alignment, note
// the offset, advance by the width, and pad the end. The record types are not consulted, so the
// result is an independent value to hold sizeof and offsetof against.
ExpectedLayout LayoutOf(std::size_t group) {
    ExpectedLayout layout;
    std::size_t end = 0;
    std::size_t alignment = 1;
    const SignalAdapter_SignalGroup& g = initialfrontsideradarlefthal_signal_groups[group];
    for (std::size_t k = 0; k < g.nbr_of_signals; ++k) {
        const SignalAdapter_Signal& s =
            initialfrontsideradarlefthal_signals[g.signal_start_index + k];
        const std::size_t width = s.value_byte_length;
        // Rounds up to the next multiple of the width. After a 2-byte member end is 2, and an
        // 8-byte member goes to (2 + 7) / 8 * 8 = 8. The width must not be 0, as it is the
        // divisor.
        end = (end + width - 1) / width * width;
        layout.offset_by_signal[NameOf(s.name)] = end;
        end += width;
        alignment = std::max(alignment, width);
    }
    // Adds the tail padding that keeps the next record in an array aligned. Members ending at byte
    // 17 with a widest member of 8 bytes give a size of 24.
    layout.size = (end + alignment - 1) / alignment * alignment;
    return layout;
}

// offsetof needs a member's name, but the traits hold pointers to members. This applies the
// pointer to a real object and measures the distance in bytes from the object's start. The object
// is static, so it is created once for each combination of record and member type.
template <typename Record, typename Member>
std::size_t OffsetOf(Member Record::*member) {
    static const Record record{};
    return static_cast<std::size_t>(reinterpret_cast<const char*>(&(record.*member)) -
                                    reinterpret_cast<const char*>(&record));
}

// sizeof needs the record type at compile time, so the groups are expanded from an index sequence
// instead of a runtime loop. Each index runs in its own lambda call, which ends its SCOPED_TRACE
// before the next group starts.
template <std::size_t... I>
void ExpectRecordSizes(std::index_sequence<I...>) {
    (
        [] {
            SCOPED_TRACE(NameOf(initialfrontsideradarlefthal_signal_groups[I].name));
            EXPECT_EQ(sizeof(std::tuple_element_t<I, SignalGroupRecords>), LayoutOf(I).size);
        }(),
        ...);
}

// Size alone does not reveal two swapped members of equal width; the next test compares offsets
// for that.
TEST(SignalGroupRecords, SizeIsThatOfTheSignalsInTableOrder) {
    ExpectRecordSizes(std::make_index_sequence<kSignalGroupCount>{});
}

// Members named as the naming rule derives them from their signals, at the place of the
// signal in the table: status records in full (their order is fixed), others by example.
TEST(SignalGroupRecords, MembersAreNamedAfterTheirSignalsAndStandAtTheirPositions) {
    struct Case {
        std::size_t group;
        const char* signal;
        // Offset the compiler gave the member, to be compared with the one LayoutOf computes from
        // the table.
        std::size_t offset;
        std::size_t size;
    };
// A macro, since offsetof and sizeof need the member's name as written. The record name is turned
// into a string and joined with the role, so RSDS4Obj00To01 and "ObjID1" become
// "RSDS4Obj00To01ObjID1", the name in the signal table.
#define MEMBER(group, record, member, role)                                   \
    Case {                                                                    \
        group, #record role, offsetof(record, member), sizeof(record::member) \
    }
    // Member names are the signal names in lower case, with an underscore only where a capital
    // follows a lower-case letter. ScanID becomes scan_id, while RSPStatusInfo becomes
    // rspstatus_info and XAxisOffs becomes xaxis_offs, because a run of capitals is not split. No
    // underscore follows a digit, as in sts1counter.
    const Case cases[] = {
        MEMBER(0, RSDS4Detn000To004, rsds4detn000to004azi_ang2, "AziAng2"),
        MEMBER(0, RSDS4Detn000To004, rsds4detn000to004scan_id, "ScanID"),
        MEMBER(0, RSDS4Detn000To004, rsds4detn000to004dyn_pr_pty1, "DynPrPty1"),
        MEMBER(0, RSDS4Detn000To004, rsds4detn000to004crc, "CRC"),
        MEMBER(27, RSDS4Detn135To139, rsds4detn135to139quality4, "Quality4"),
        MEMBER(40, RSDS4Obj00To01, rsds4obj00to01obj_id1, "ObjID1"),
        MEMBER(40, RSDS4Obj00To01, rsds4obj00to01msg_cntr, "MsgCntr"),
        MEMBER(49, RSDS4Obj18To19, rsds4obj18to19std_long_accl1, "StdLongAccl1"),
        MEMBER(43, RSDS4Obj06To07, rsds4obj06to07mtn_ptn_clas0, "MtnPtnClas0"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1counter, "Counter"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1crc, "CRC"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1blockage, "Blockage"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1dtn_list_fault_reason, "DtnListFaultReason"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1dtn_list_sys_sfty_failure_flag,
               "DtnListSysSftyFailureFlag"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1interference, "Interference"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1rdr_emsn_sts, "RdrEmsnSts"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1rdr_sts_detn, "RdrStsDetn"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1rspstatus_info, "RSPStatusInfo"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1scan_id, "ScanID"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1time_stamp0, "TimeStamp0"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1time_stamp1, "TimeStamp1"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1time_stamp2, "TimeStamp2"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1time_stamp3, "TimeStamp3"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1time_stamp_status, "TimeStampStatus"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1swvers_major, "SWVersMajor"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1swvers_minor, "SWVersMinor"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1if_vers_major, "IfVersMajor"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1if_vers_minor, "IfVersMinor"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1xaxis_offs, "XAxisOffs"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1yaxis_offs, "YAxisOffs"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1zaxis_offs, "ZAxisOffs"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1xorient_ang, "XOrientAng"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1yorient_ang, "YOrientAng"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1zorient_ang, "ZOrientAng"),
        MEMBER(50, RSDS4SigSts1, rsds4sig_sts1phase_noise, "PhaseNoise"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2counter, "Counter"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2crc, "CRC"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2scan_id, "ScanID"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2time_stamp_obj, "TimeStampObj"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2interference_lev, "InterferenceLev"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2state_machine_status, "StateMachineStatus"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2azi_mis_alnmnt_ang, "AziMisAlnmntAng"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2ele_mis_alnmnt_ang, "EleMisAlnmntAng"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2blockage_lev, "BlockageLev"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2cal_rlt_sts, "CalRltSts"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2obj_sys_sfty_failure_flag, "ObjSysSftyFailureFlag"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2comm_flt_reason, "CommFltReason"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2sts_sys_sfty_failure_flag, "StsSysSftyFailureFlag"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2cal_prgrs_sts, "CalPrgrsSts"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2obj_list_fault_reason, "ObjListFaultReason"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2cal_sts, "CalSts"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2rdr_sts_obj, "RdrStsObj"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2track_status_info, "TrackStatusInfo"),
        MEMBER(51, RSDS4SigSts2, rsds4sig_sts2pcansync_status_info, "PCANSyncStatusInfo"),
    };
#undef MEMBER
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const ExpectedLayout layout = LayoutOf(c.group);
        const auto found = layout.offset_by_signal.find(c.signal);
        // Ends the test if the table has no such signal, because found is dereferenced next.
        ASSERT_NE(found, layout.offset_by_signal.end());
        EXPECT_EQ(c.offset, found->second);
        const SignalAdapter_SignalGroup& g = initialfrontsideradarlefthal_signal_groups[c.group];
        // The layout keeps offsets but not widths, so the signal is looked up again for its byte
        // length. The loop finds it, as the layout was built from the same names.
        for (std::size_t k = 0; k < g.nbr_of_signals; ++k) {
            const SignalAdapter_Signal& s =
                initialfrontsideradarlefthal_signals[g.signal_start_index + k];
            if (NameOf(s.name) == c.signal) {
                EXPECT_EQ(c.size, s.value_byte_length);
            }
        }
    }
}

// A template because the mode, quality and dyn_pr_pty pointers have a different type in each slot.
// at() throws if the built name is not in the table, which fails the test instead of comparing
// with a made-up offset.
template <typename Slot>
void ExpectSlot(const ExpectedLayout& layout, const std::string& group, std::size_t slot,
                const Slot& members) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    // The slot number ends the signal name: for slot 2 of RSDS4Detn135To139 the range must point
    // at RSDS4Detn135To139Range2.
    const std::string s = std::to_string(slot);
    EXPECT_EQ(OffsetOf(members.snr), layout.offset_by_signal.at(group + "SNR" + s));
    EXPECT_EQ(OffsetOf(members.rcs), layout.offset_by_signal.at(group + "RCS" + s));
    EXPECT_EQ(OffsetOf(members.azi_ang), layout.offset_by_signal.at(group + "AziAng" + s));
    EXPECT_EQ(OffsetOf(members.ele_ang), layout.offset_by_signal.at(group + "EleAng" + s));
    EXPECT_EQ(OffsetOf(members.range), layout.offset_by_signal.at(group + "Range" + s));
    EXPECT_EQ(OffsetOf(members.rng_rt), layout.offset_by_signal.at(group + "RngRt" + s));
    EXPECT_EQ(OffsetOf(members.dyn_pr_pty), layout.offset_by_signal.at(group + "DynPrPty" + s));
    EXPECT_EQ(OffsetOf(members.mode), layout.offset_by_signal.at(group + "Mode" + s));
    EXPECT_EQ(OffsetOf(members.quality), layout.offset_by_signal.at(group + "Quality" + s));
}

// G indexes both DetectionRecords and the group table. That works only because the detection
// groups come first in the table, at 0 to 39.
template <std::size_t G>
void ExpectDetectionTraits() {
    using Record = std::tuple_element_t<G, DetectionRecords>;
    using Traits = DetectionGroupTraits<Record>;
    const std::string group = NameOf(initialfrontsideradarlefthal_signal_groups[G].name);
    SCOPED_TRACE(group);
    const ExpectedLayout layout = LayoutOf(G);
    // Five detections per group, so group 27 starts at detection 135, the number in its name.
    EXPECT_EQ(Traits::kFirstDetectionNumber, 5 * G);
    EXPECT_EQ(OffsetOf(Traits::kScanId), layout.offset_by_signal.at(group + "ScanID"));
    // The fold below visits as many slots as the tuple has, so a shorter tuple would pass with
    // fewer checks; the fixed count of 5 prevents that.
    static_assert(std::tuple_size_v<std::remove_const_t<decltype(Traits::kSlots)>> == 5);
    // The slots have different types, so they cannot be walked by a normal loop; std::apply passes
    // them as separate arguments.
    std::apply(
        [&](const auto&... slots) {
            // The comma fold runs from left to right, so the counter goes from 0 to 4 in step with
            // the tuple's elements.
            std::size_t slot = 0;
            (ExpectSlot(layout, group, slot++, slots), ...);
        },
        Traits::kSlots);
}

template <std::size_t... G>
void ExpectAllDetectionTraits(std::index_sequence<G...>) {
    (ExpectDetectionTraits<G>(), ...);
}

TEST(DetectionGroupTraits, PointAtTheMembersOfEachSlot) {
    ExpectAllDetectionTraits(std::make_index_sequence<std::tuple_size_v<DetectionRecords>>{});
}

TEST(DetectionGroupTraits, SlotMembersCarryTheSlotsOwnEnumerations) {
    using Traits = DetectionGroupTraits<RSDS4Detn135To139>;
    using Slot2 =
        std::remove_const_t<std::remove_reference_t<decltype(std::get<2>(Traits::kSlots))>>;
    // Slot 2 must use the enumerations numbered 2. Comparing offsets would not show a wrong
    // enumeration type, so the whole slot type is compared.
    static_assert(std::is_same_v<
                  Slot2,
                  DetectionSlotMembers<RSDS4Detn135To139, RSDS4Detn135To139DynPrPty2Enum,
                                       RSDS4Detn135To139Mode2Enum, RSDS4Detn135To139Quality2Enum>>);
    // Value-initialised, so all members start at zero; the last check of the test depends on it.
    RSDS4Detn135To139 record{};
    const auto& slot = std::get<2>(Traits::kSlots);
    // Writes through the slot's pointers and reads back through the named members, which shows
    // that both reach the same place. 123.5 has an exact binary form, so it can be compared for
    // equality.
    record.*slot.range = 123.5;
    record.*slot.mode = RSDS4Detn135To139Mode2Enum::RSRxDetectionMode_Long;
    EXPECT_EQ(record.rsds4detn135to139range2, 123.5);
    EXPECT_EQ(record.rsds4detn135to139mode2, RSDS4Detn135To139Mode2Enum::RSRxDetectionMode_Long);
    // The neighbouring slot must keep its initial zero, so the write to slot 2 did not reach
    // range1.
    EXPECT_EQ(record.rsds4detn135to139range1, 0.0);
}

}  // namespace
}  // namespace initialfrontsideradarlefthal::types
