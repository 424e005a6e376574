// Record types and enumerations of a signal database, as the E2E library reads it.
//
// A signal database is two constant tables that a generator writes for one
// component: one SignalAdapter_SignalGroup per signal group (its E2E Profile
// parameters and where its signals start in the signal table) and one
// SignalAdapter_Signal per signal (where its raw bits lie in the group's
// payload, how they are scaled and which limits the decoded value must keep).
// The tables are handed to the E2E library, so these types are a binary
// interface: C layout, little endian, every size and field offset fixed and
// asserted below. Gaps are explicit members; constant tables leave them zero.
//
// Ownership: the tables are constant data of the component that defines them;
// the library only keeps pointers to them. Threads: the types hold no state of
// their own; constant tables may be read from any thread without locks.
#ifndef ORX_E2E_E2E_CODEC_TYPES_H_
#define ORX_E2E_E2E_CODEC_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

// E2E profile that protects a group. No group here uses the ZEL profile.
enum SignalAdapter_E2eProfile : std::int32_t {
    SIGNAL_DB_E2E_PROFILE_ZEL = 0,
    SIGNAL_DB_E2E_PROFILE_01 = 1,
    SIGNAL_DB_E2E_PROFILE_05 = 5,
};

// How the Data ID enters the CRC (the E2E DataIDMode of Profile 1).
enum SignalAdapter_E2eDataIdMode : std::int32_t {
    SIGNAL_DB_E2E_DATA_ID_MODE_BOTH = 0,
    SIGNAL_DB_E2E_DATA_ID_MODE_ALT = 1,
    SIGNAL_DB_E2E_DATA_ID_MODE_LOW = 2,
    SIGNAL_DB_E2E_DATA_ID_MODE_NIBBLE = 3,
};

// Type of a decoded value. Stored in the uint8_t field SignalAdapter_Signal::value_type.
enum SignalAdapter_SignalValueType : std::int32_t {
    SIGNAL_DB_SIGNAL_VALUE_TYPE_SIGNED_INTEGER = 0,
    SIGNAL_DB_SIGNAL_VALUE_TYPE_ENUMERATED = 1,
    SIGNAL_DB_SIGNAL_VALUE_TYPE_UNSIGNED_INTEGER = 2,
    SIGNAL_DB_SIGNAL_VALUE_TYPE_FLOAT = 3,
    SIGNAL_DB_SIGNAL_VALUE_TYPE_BYTE_ARRAY = 4,
};

// How the raw bits of a signal are read. Stored in SignalAdapter_Signal::codec_type.
enum SignalAdapter_SignalCodecValueType : std::int32_t {
    SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_NOT_AVAILABLE = 0,
    SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_SIGNED_INTEGER = 1,
    SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_UNSIGNED_INTEGER = 2,
    SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_FLOAT = 3,
    SIGNAL_DB_SIGNAL_CODEC_VALUE_TYPE_BYTE_ARRAY = 4,
};

// Bits of SignalAdapter_Signal::flags.
enum SignalAdapter_SignalFlags : std::int32_t {
    SIGNAL_DB_SIGNAL_FLAGS_NONE = 0,
    // The decoded value is not tested against value_min_max.
    SIGNAL_DB_SIGNAL_FLAGS_SKIP_MIN_MAX_CALC = 1,
    SIGNAL_DB_SIGNAL_FLAGS_TYPE_IS_BOOLEAN = 2,
    // codec_flags, codec_type and value_factor_offset describe the signal.
    SIGNAL_DB_SIGNAL_FLAGS_HAS_CODEC_INFO = 128,
};

// Bits of SignalAdapter_Signal::codec_flags.
enum SignalAdapter_SignalCodecFlags : std::int32_t {
    SIGNAL_DB_SIGNAL_CODEC_FLAGS_NONE = 0,
    // Intel order: the bit at value_relative_bit_offset is the raw value's least significant.
    SIGNAL_DB_SIGNAL_CODEC_FLAGS_LITTLE_ENDIAN = 1,
    // Physical value = raw * scale_factor + offset, in double precision.
    SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT = 2,
    // Physical value = raw value, unscaled.
    SIGNAL_DB_SIGNAL_CODEC_FLAGS_SKIP_FACTOR_OFFSET_CALC = 4,
};

// One value of 8 bytes: a limit, a scale factor, an offset or a decoded value.
// Which member is meant follows from the signal's value type (limits, decoded
// values) or codec flags (scale and offset). Default-initialisation leaves it
// undetermined and value-initialisation ({}) zeroes it, as for a C union; the
// From* functions build a value with the named member active, in constant
// expressions too, which is how constant tables spell their values.
union SignalAdapter_SignalValue {
    std::int64_t signed_int;
    std::uint64_t unsigned_int;
    double double_float;
    std::uint64_t byte_array;

    SignalAdapter_SignalValue() = default;

    static constexpr SignalAdapter_SignalValue FromSigned(std::int64_t value) noexcept {
        return SignalAdapter_SignalValue(SignedTag{}, value);
    }
    static constexpr SignalAdapter_SignalValue FromUnsigned(std::uint64_t value) noexcept {
        return SignalAdapter_SignalValue(UnsignedTag{}, value);
    }
    static constexpr SignalAdapter_SignalValue FromDouble(double value) noexcept {
        return SignalAdapter_SignalValue(DoubleTag{}, value);
    }
    static constexpr SignalAdapter_SignalValue FromByteArray(std::uint64_t value) noexcept {
        return SignalAdapter_SignalValue(ByteArrayTag{}, value);
    }

  private:
    struct SignedTag {};
    struct UnsignedTag {};
    struct DoubleTag {};
    struct ByteArrayTag {};
    constexpr SignalAdapter_SignalValue(SignedTag, std::int64_t value) noexcept
        : signed_int(value) {}
    constexpr SignalAdapter_SignalValue(UnsignedTag, std::uint64_t value) noexcept
        : unsigned_int(value) {}
    constexpr SignalAdapter_SignalValue(DoubleTag, double value) noexcept : double_float(value) {}
    constexpr SignalAdapter_SignalValue(ByteArrayTag, std::uint64_t value) noexcept
        : byte_array(value) {}
};

// Where a group sits in its frame.
struct SignalAdapter_FrameSignalGroupMapping {
    std::uint16_t index;
    // Bit of the frame at which the group's payload starts.
    std::uint16_t payload_bit_offset;
};

// Physical limits of a signal, both inclusive.
struct SignalAdapter_SignalMinMax {
    SignalAdapter_SignalValue min;
    SignalAdapter_SignalValue max;
};

// Scaling from raw to physical value.
struct SignalAdapter_SignalValueFactorOffset {
    SignalAdapter_SignalValue scale_factor;
    SignalAdapter_SignalValue offset;
};

// One signal group: its E2E parameters and its signals' place in the signal
// table. The E2E fields carry the AUTOSAR E2E configuration parameters of the
// same names; a profile reads the ones it defines and ignores the others.
struct SignalAdapter_SignalGroup {
    // Group name, NUL-terminated, the rest of the array zero.
    std::uint8_t name[129];
    std::uint8_t reserved0;
    std::uint16_t nbr_of_signals;
    // Index of the group's first signal in the signal table; its signals are contiguous.
    std::uint32_t signal_start_index;
    SignalAdapter_FrameSignalGroupMapping packing_info;
    // Bytes of decoded-value storage for one read of the group: 8 per signal.
    std::uint32_t signal_values_storage_total_size;
    SignalAdapter_E2eProfile profile_name;
    std::uint16_t data_id;
    // Payload length in bits.
    std::uint16_t data_length;
    // Bit position of the E2E header in the payload.
    std::uint16_t offset;
    std::uint16_t counter_offset;
    SignalAdapter_E2eDataIdMode data_id_mode;
    std::uint16_t crc_offset;
    std::uint16_t data_nibble_offset;
    std::uint8_t max_delta_counter;
    std::uint8_t max_delta_counter_init;
    std::uint8_t max_no_new_or_repeated_data;
    std::uint8_t sync_counter_init;
};

// One signal of a group: where its raw bits lie, how they become its decoded
// value and which limits that value must keep.
struct SignalAdapter_Signal {
    // Signal name, NUL-terminated, the rest of the array zero.
    std::uint8_t name[129];
    // Bits of SignalAdapter_SignalFlags.
    std::uint8_t flags;
    // A SignalAdapter_SignalValueType.
    std::uint8_t value_type;
    std::uint8_t reserved0;
    // 8-byte slot of the decoded value within the group's storage.
    std::uint16_t value_storage_start_index;
    // Width in bytes of the decoded value as a record member.
    std::uint16_t value_byte_length;
    SignalAdapter_SignalMinMax value_min_max;
    // Bits of SignalAdapter_SignalCodecFlags.
    std::uint8_t codec_flags;
    // A SignalAdapter_SignalCodecValueType.
    std::uint8_t codec_type;
    std::uint8_t reserved1[6];
    SignalAdapter_SignalValueFactorOffset value_factor_offset;
    // Bit of the raw value's least significant bit, from bit 0 of the group's payload.
    std::int16_t value_relative_bit_offset;
    std::uint16_t value_bit_length;
    std::uint8_t reserved2[4];
};

static_assert(sizeof(SignalAdapter_E2eProfile) == 4);
static_assert(sizeof(SignalAdapter_E2eDataIdMode) == 4);
static_assert(sizeof(SignalAdapter_SignalValueType) == 4);
static_assert(sizeof(SignalAdapter_SignalCodecValueType) == 4);
static_assert(sizeof(SignalAdapter_SignalFlags) == 4);
static_assert(sizeof(SignalAdapter_SignalCodecFlags) == 4);

static_assert(std::is_trivial_v<SignalAdapter_SignalValue>);
static_assert(std::is_standard_layout_v<SignalAdapter_SignalValue>);
static_assert(sizeof(SignalAdapter_SignalValue) == 8);
static_assert(alignof(SignalAdapter_SignalValue) == 8);
static_assert(offsetof(SignalAdapter_SignalValue, signed_int) == 0);
static_assert(offsetof(SignalAdapter_SignalValue, unsigned_int) == 0);
static_assert(offsetof(SignalAdapter_SignalValue, double_float) == 0);
static_assert(offsetof(SignalAdapter_SignalValue, byte_array) == 0);

static_assert(std::is_standard_layout_v<SignalAdapter_FrameSignalGroupMapping>);
static_assert(sizeof(SignalAdapter_FrameSignalGroupMapping) == 4);
static_assert(offsetof(SignalAdapter_FrameSignalGroupMapping, index) == 0);
static_assert(offsetof(SignalAdapter_FrameSignalGroupMapping, payload_bit_offset) == 2);

static_assert(std::is_standard_layout_v<SignalAdapter_SignalMinMax>);
static_assert(sizeof(SignalAdapter_SignalMinMax) == 16);
static_assert(offsetof(SignalAdapter_SignalMinMax, min) == 0);
static_assert(offsetof(SignalAdapter_SignalMinMax, max) == 8);

static_assert(std::is_standard_layout_v<SignalAdapter_SignalValueFactorOffset>);
static_assert(sizeof(SignalAdapter_SignalValueFactorOffset) == 16);
static_assert(offsetof(SignalAdapter_SignalValueFactorOffset, scale_factor) == 0);
static_assert(offsetof(SignalAdapter_SignalValueFactorOffset, offset) == 8);

static_assert(std::is_trivially_copyable_v<SignalAdapter_SignalGroup>);
static_assert(std::is_standard_layout_v<SignalAdapter_SignalGroup>);
static_assert(sizeof(SignalAdapter_SignalGroup) == 168);
static_assert(offsetof(SignalAdapter_SignalGroup, name) == 0);
static_assert(offsetof(SignalAdapter_SignalGroup, reserved0) == 129);
static_assert(offsetof(SignalAdapter_SignalGroup, nbr_of_signals) == 130);
static_assert(offsetof(SignalAdapter_SignalGroup, signal_start_index) == 132);
static_assert(offsetof(SignalAdapter_SignalGroup, packing_info) == 136);
static_assert(offsetof(SignalAdapter_SignalGroup, signal_values_storage_total_size) == 140);
static_assert(offsetof(SignalAdapter_SignalGroup, profile_name) == 144);
static_assert(offsetof(SignalAdapter_SignalGroup, data_id) == 148);
static_assert(offsetof(SignalAdapter_SignalGroup, data_length) == 150);
static_assert(offsetof(SignalAdapter_SignalGroup, offset) == 152);
static_assert(offsetof(SignalAdapter_SignalGroup, counter_offset) == 154);
static_assert(offsetof(SignalAdapter_SignalGroup, data_id_mode) == 156);
static_assert(offsetof(SignalAdapter_SignalGroup, crc_offset) == 160);
static_assert(offsetof(SignalAdapter_SignalGroup, data_nibble_offset) == 162);
static_assert(offsetof(SignalAdapter_SignalGroup, max_delta_counter) == 164);
static_assert(offsetof(SignalAdapter_SignalGroup, max_delta_counter_init) == 165);
static_assert(offsetof(SignalAdapter_SignalGroup, max_no_new_or_repeated_data) == 166);
static_assert(offsetof(SignalAdapter_SignalGroup, sync_counter_init) == 167);

static_assert(std::is_trivially_copyable_v<SignalAdapter_Signal>);
static_assert(std::is_standard_layout_v<SignalAdapter_Signal>);
static_assert(sizeof(SignalAdapter_Signal) == 184);
static_assert(offsetof(SignalAdapter_Signal, name) == 0);
static_assert(offsetof(SignalAdapter_Signal, flags) == 129);
static_assert(offsetof(SignalAdapter_Signal, value_type) == 130);
static_assert(offsetof(SignalAdapter_Signal, reserved0) == 131);
static_assert(offsetof(SignalAdapter_Signal, value_storage_start_index) == 132);
static_assert(offsetof(SignalAdapter_Signal, value_byte_length) == 134);
static_assert(offsetof(SignalAdapter_Signal, value_min_max) == 136);
static_assert(offsetof(SignalAdapter_Signal, codec_flags) == 152);
static_assert(offsetof(SignalAdapter_Signal, codec_type) == 153);
static_assert(offsetof(SignalAdapter_Signal, reserved1) == 154);
static_assert(offsetof(SignalAdapter_Signal, value_factor_offset) == 160);
static_assert(offsetof(SignalAdapter_Signal, value_relative_bit_offset) == 176);
static_assert(offsetof(SignalAdapter_Signal, value_bit_length) == 178);
static_assert(offsetof(SignalAdapter_Signal, reserved2) == 180);

#endif  // ORX_E2E_E2E_CODEC_TYPES_H_
