// ScanEncoder: binds the database's signals to RadarScanValues by role name
// and encodes, protects and decodes groups through those bindings.
#include "fsrl/radar_sim/scan_encoder.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace fsrl::radar_sim {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;

template <typename T>
struct MemberOf;
template <typename C, typename M>
struct MemberOf<M C::*> {
    using Class = C;
    using Type = M;
};

template <typename M>
SignalAdapter_SignalValue ToSignal(M value) noexcept {
    if constexpr (std::is_floating_point_v<M>) {
        return SignalAdapter_SignalValue::FromDouble(value);
    } else {
        return SignalAdapter_SignalValue::FromUnsigned(static_cast<std::uint64_t>(value));
    }
}

template <typename M>
M FromSignal(SignalAdapter_SignalValue value) noexcept {
    if constexpr (std::is_floating_point_v<M>) {
        return value.double_float;
    } else if constexpr (std::is_same_v<M, bool>) {
        return value.unsigned_int != 0U;
    } else {
        return static_cast<M>(value.unsigned_int);
    }
}

// One role of a group kind: the signal name after the group name, and the
// member of the part of RadarScanValues (type C) that holds its value.
template <typename C>
struct Role {
    std::string_view name;
    bool is_float{false};
    SignalAdapter_SignalValue (*get)(const C&){nullptr};
    void (*set)(C&, SignalAdapter_SignalValue){nullptr};
};

template <auto kMember>
constexpr Role<typename MemberOf<decltype(kMember)>::Class> MakeRole(std::string_view name) {
    using Class = typename MemberOf<decltype(kMember)>::Class;
    using Type = typename MemberOf<decltype(kMember)>::Type;
    return {name, std::is_floating_point_v<Type>,
            [](const Class& part) { return ToSignal(part.*kMember); },
            [](Class& part, SignalAdapter_SignalValue value) {
                part.*kMember = FromSignal<Type>(value);
            }};
}

using D = DetectionValues;
using O = ObjectValues;
using S1 = Status1Values;
using S2 = Status2Values;
using R = RadarScanValues;

// Roles that every group of a kind carries once.
constexpr Role<R> kScanRoles[] = {
    MakeRole<&R::scan_id>("ScanID"),
    MakeRole<&R::object_message_counter>("MsgCntr"),
};

// Roles with a slot digit: EleAng0 .. EleAng4.
constexpr Role<D> kDetectionRoles[] = {
    MakeRole<&D::elevation>("EleAng"), MakeRole<&D::range>("Range"),
    MakeRole<&D::mode>("Mode"),        MakeRole<&D::azimuth>("AziAng"),
    MakeRole<&D::snr>("SNR"),          MakeRole<&D::range_rate>("RngRt"),
    MakeRole<&D::quality>("Quality"),  MakeRole<&D::dynamic>("DynPrPty"),
    MakeRole<&D::rcs>("RCS"),
};

// Roles with a slot digit: LatPos0, LatPos1.
constexpr Role<O> kObjectRoles[] = {
    MakeRole<&O::lateral_position>("LatPos"),
    MakeRole<&O::fuse_info>("FuseInfo"),
    MakeRole<&O::longitudinal_position>("LongPos"),
    MakeRole<&O::lateral_velocity>("LatVel"),
    MakeRole<&O::motion_pattern>("MtnPtnClas"),
    MakeRole<&O::longitudinal_velocity>("LongVel"),
    MakeRole<&O::coast_counter>("CoastCntr"),
    MakeRole<&O::heading>("HeadAng"),
    MakeRole<&O::object_id>("ObjID"),
    MakeRole<&O::longitudinal_acceleration>("LongAccl"),
    MakeRole<&O::confidence>("Confidance"),
    MakeRole<&O::lateral_acceleration>("LatAccl"),
    MakeRole<&O::width>("ObjWid"),
    MakeRole<&O::length>("ObjLen"),
    MakeRole<&O::std_lateral_acceleration>("StdLatAccl"),
    MakeRole<&O::std_lateral_position>("StdLatPos"),
    MakeRole<&O::std_lateral_velocity>("StdLatVel"),
    MakeRole<&O::std_longitudinal_position>("StdLongPos"),
    MakeRole<&O::std_longitudinal_velocity>("StdLongVel"),
    MakeRole<&O::track_status>("TrkSts"),
    MakeRole<&O::reference_point>("RefPt"),
    MakeRole<&O::object_class>("ObjClas"),
    MakeRole<&O::std_longitudinal_acceleration>("StdLongAccl"),
};

constexpr Role<S1> kStatus1Roles[] = {
    MakeRole<&S1::time_stamp_short>("TimeStamp0"),
    MakeRole<&S1::time_stamp_near>("TimeStamp1"),
    MakeRole<&S1::time_stamp_mid>("TimeStamp2"),
    MakeRole<&S1::time_stamp_long>("TimeStamp3"),
    MakeRole<&S1::x_axis_offset>("XAxisOffs"),
    MakeRole<&S1::y_axis_offset>("YAxisOffs"),
    MakeRole<&S1::z_axis_offset>("ZAxisOffs"),
    MakeRole<&S1::safety_failure>("DtnListSysSftyFailureFlag"),
    MakeRole<&S1::x_orientation>("XOrientAng"),
    MakeRole<&S1::interface_version_minor>("IfVersMinor"),
    MakeRole<&S1::phase_noise>("PhaseNoise"),
    MakeRole<&S1::z_orientation>("ZOrientAng"),
    MakeRole<&S1::rsp_status_info>("RSPStatusInfo"),
    MakeRole<&S1::interface_version_major>("IfVersMajor"),
    MakeRole<&S1::blockage>("Blockage"),
    MakeRole<&S1::interference>("Interference"),
    MakeRole<&S1::fault_reason>("DtnListFaultReason"),
    MakeRole<&S1::y_orientation>("YOrientAng"),
    MakeRole<&S1::software_version_major>("SWVersMajor"),
    MakeRole<&S1::sensor_state>("RdrStsDetn"),
    MakeRole<&S1::emitting>("RdrEmsnSts"),
    MakeRole<&S1::time_stamp_status>("TimeStampStatus"),
    MakeRole<&S1::software_version_minor>("SWVersMinor"),
};

constexpr Role<S2> kStatus2Roles[] = {
    MakeRole<&S2::time_stamp_objects>("TimeStampObj"),
    MakeRole<&S2::interference_level>("InterferenceLev"),
    MakeRole<&S2::calibration_result>("CalRltSts"),
    MakeRole<&S2::azimuth_misalignment>("AziMisAlnmntAng"),
    MakeRole<&S2::elevation_misalignment>("EleMisAlnmntAng"),
    MakeRole<&S2::blockage_level>("BlockageLev"),
    MakeRole<&S2::object_safety_failure>("ObjSysSftyFailureFlag"),
    MakeRole<&S2::state_machine_status>("StateMachineStatus"),
    MakeRole<&S2::comm_fault_reason>("CommFltReason"),
    MakeRole<&S2::track_status_info>("TrackStatusInfo"),
    MakeRole<&S2::status_safety_failure>("StsSysSftyFailureFlag"),
    MakeRole<&S2::pcan_sync_status>("PCANSyncStatusInfo"),
    MakeRole<&S2::object_list_fault_reason>("ObjListFaultReason"),
    MakeRole<&S2::calibration_progress>("CalPrgrsSts"),
    MakeRole<&S2::calibration_state>("CalSts"),
    MakeRole<&S2::object_sensor_state>("RdrStsObj"),
};

template <typename C, std::size_t N>
std::optional<std::uint16_t> FindRole(const Role<C> (&roles)[N], std::string_view name) {
    for (std::size_t index = 0U; index < N; ++index) {
        if (roles[index].name == name) {
            return static_cast<std::uint16_t>(index);
        }
    }
    return std::nullopt;
}

[[noreturn]] void Unfit(std::string_view signal, std::string_view why) {
    throw std::logic_error{std::string{"signal "} + std::string{signal} + ": " + std::string{why}};
}

}  // namespace

template <typename Values, typename Visit>
void ScanEncoder::VisitBinding(const Binding& binding, Values& values, Visit&& visit) {
    switch (binding.target) {
        case Binding::Target::kProtection:
            return;
        case Binding::Target::kScan:
            visit(kScanRoles[binding.role], values);
            return;
        case Binding::Target::kDetection:
            visit(kDetectionRoles[binding.role], values.detections[binding.element]);
            return;
        case Binding::Target::kObject:
            visit(kObjectRoles[binding.role], values.objects[binding.element]);
            return;
        case Binding::Target::kStatus1:
            visit(kStatus1Roles[binding.role], values.status1);
            return;
        case Binding::Target::kStatus2:
            visit(kStatus2Roles[binding.role], values.status2);
            return;
    }
}

namespace {

// The binding of the signal `role` (its name after the group name) of group
// `group`, whose value must be a float exactly when `is_float`.
template <typename Binding>
Binding Bind(std::size_t group, std::string_view signal, std::string_view role, bool is_float) {
    using Target = typename Binding::Target;
    const auto bound = [&](Target target, std::size_t element, std::uint16_t index,
                           bool role_is_float) {
        if (role_is_float != is_float) {
            Unfit(signal, is_float ? "a float signal bound to an integer member"
                                   : "an integer signal bound to a float member");
        }
        return Binding{target, static_cast<std::uint8_t>(element), index};
    };
    if (role == "CRC" || role == "Counter") {
        return bound(Target::kProtection, 0U, 0U, false);
    }
    if (const auto index = FindRole(kScanRoles, role)) {
        return bound(Target::kScan, 0U, *index, kScanRoles[*index].is_float);
    }
    if (group == kStatus1Group) {
        if (const auto index = FindRole(kStatus1Roles, role)) {
            return bound(Target::kStatus1, 0U, *index, kStatus1Roles[*index].is_float);
        }
        Unfit(signal, "no member of Status1Values");
    }
    if (group == kStatus2Group) {
        if (const auto index = FindRole(kStatus2Roles, role)) {
            return bound(Target::kStatus2, 0U, *index, kStatus2Roles[*index].is_float);
        }
        Unfit(signal, "no member of Status2Values");
    }
    // Detection and object roles end in the slot digit.
    const char digit = role.empty() ? '\0' : role.back();
    if (digit < '0' || digit > '9') {
        Unfit(signal, "no slot digit");
    }
    const auto slot = static_cast<std::size_t>(digit - '0');
    const std::string_view base = role.substr(0U, role.size() - 1U);
    if (group < kFirstObjectGroup) {
        const auto index = FindRole(kDetectionRoles, base);
        if (!index || slot >= kDetectionsPerGroup) {
            Unfit(signal, "no member of DetectionValues");
        }
        return bound(Target::kDetection, group * kDetectionsPerGroup + slot, *index,
                     kDetectionRoles[*index].is_float);
    }
    const auto index = FindRole(kObjectRoles, base);
    if (!index || slot >= kObjectsPerGroup) {
        Unfit(signal, "no member of ObjectValues");
    }
    return bound(Target::kObject, (group - kFirstObjectGroup) * kObjectsPerGroup + slot, *index,
                 kObjectRoles[*index].is_float);
}

template <typename T>
T Created(orx::afw::core::StatusOr<T> created, std::size_t group, const char* what) {
    if (!created.ok()) {
        throw std::logic_error{std::string{what} + " refuses group " +
                               std::string{GroupName(group)}};
    }
    return std::move(created).value();
}

}  // namespace

ScanEncoder::ScanEncoder() {
    groups_.reserve(kGroupCount);
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        const orx::e2e::SignalGroupContext context = GroupContext(group);
        Group entry{Created(orx::e2e::GroupEncoder::Create(context), group, "the group encoder"),
                    Created(orx::e2e::Profile5Sender::Create(context), group, "the E2E sender"),
                    {}};
        if (entry.encoder.signal_count() > kMaxSignals) {
            Unfit(GroupName(group), "more signals than a group may have");
        }
        const std::string_view group_name = GroupName(group);
        for (std::size_t index = 0U; index < entry.encoder.signal_count(); ++index) {
            const SignalAdapter_Signal& signal = entry.encoder.signal(index);
            const std::string_view name = SignalName(signal);
            if (name.substr(0U, group_name.size()) != group_name) {
                Unfit(name, "not named after its group");
            }
            entry.bindings.push_back(Bind<Binding>(
                group, name, name.substr(group_name.size()),
                signal.value_type == static_cast<std::uint8_t>(SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT)));
        }
        groups_.push_back(std::move(entry));
    }
}

const ScanEncoder::Group& ScanEncoder::At(std::size_t group) const {
    if (group >= groups_.size()) {
        throw std::out_of_range{"signal group index out of range"};
    }
    return groups_[group];
}

void ScanEncoder::Gather(const Group& group, const RadarScanValues& values, SignalValues& out) {
    for (std::size_t index = 0U; index < group.bindings.size(); ++index) {
        out[index] = SignalAdapter_SignalValue::FromUnsigned(0U);
        VisitBinding(group.bindings[index], values,
                     [&](const auto& role, const auto& part) { out[index] = role.get(part); });
    }
}

Status ScanEncoder::EncodeGroup(std::size_t group, const RadarScanValues& values,
                                orx::memory::span<std::uint8_t> payload) const {
    if (group >= groups_.size()) {
        return ErrorCode::kBadArgument;
    }
    const Group& entry = groups_[group];
    SignalValues signal_values{};
    Gather(entry, values, signal_values);
    return entry.encoder.Encode(
        orx::memory::span<const SignalAdapter_SignalValue>{signal_values.data(),
                                                           entry.bindings.size()},
        payload, orx::e2e::EncodeRounding::kNearest);
}

Status ScanEncoder::ProtectGroup(std::size_t group, const RadarScanValues& values,
                                 orx::memory::span<std::uint8_t> payload) {
    const Status encoded = EncodeGroup(group, values, payload);
    if (encoded.IsError()) {
        return encoded;
    }
    return groups_[group].sender.Protect(payload);
}

Status ScanEncoder::StoreDecoded(std::size_t group,
                                 orx::memory::span<const SignalAdapter_SignalValue> decoded,
                                 RadarScanValues& values) const {
    if (group >= groups_.size() || decoded.size() != groups_[group].bindings.size()) {
        return ErrorCode::kBadArgument;
    }
    const Group& entry = groups_[group];
    for (std::size_t index = 0U; index < entry.bindings.size(); ++index) {
        VisitBinding(entry.bindings[index], values,
                     [&](const auto& role, auto& part) { role.set(part, decoded[index]); });
    }
    return ErrorCode::kSuccess;
}

Status ScanEncoder::Quantise(RadarScanValues& values) const {
    for (std::size_t group = 0U; group < groups_.size(); ++group) {
        const Group& entry = groups_[group];
        SignalValues signal_values{};
        Gather(entry, values, signal_values);
        for (std::size_t index = 0U; index < entry.bindings.size(); ++index) {
            const auto raw = entry.encoder.ToRaw(index, signal_values[index],
                                                 orx::e2e::EncodeRounding::kNearest);
            if (!raw.ok()) {
                return raw.status();
            }
            const SignalAdapter_Signal& signal = entry.encoder.signal(index);
            if (signal.value_type == static_cast<std::uint8_t>(SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT)) {
                // The receiver's formula; this file is built without FMA
                // contraction, like the decoder.
                signal_values[index] = SignalAdapter_SignalValue::FromDouble(
                    static_cast<double>(*raw) *
                        signal.value_factor_offset.scale_factor.double_float +
                    signal.value_factor_offset.offset.double_float);
            }
        }
        const Status stored = StoreDecoded(group,
                                           orx::memory::span<const SignalAdapter_SignalValue>{
                                               signal_values.data(), entry.bindings.size()},
                                           values);
        if (stored.IsError()) {
            return stored;
        }
    }
    return ErrorCode::kSuccess;
}

orx::e2e::Profile5Sender& ScanEncoder::sender(std::size_t group) {
    if (group >= groups_.size()) {
        throw std::out_of_range{"signal group index out of range"};
    }
    return groups_[group].sender;
}

const orx::e2e::GroupEncoder& ScanEncoder::group_encoder(std::size_t group) const {
    return At(group).encoder;
}

}  // namespace fsrl::radar_sim
