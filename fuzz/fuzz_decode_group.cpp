// Fuzz target: the E2E check and decode of one group of the signal database
// (any of the 52, so all four layouts), over a run of messages with arbitrary
// bytes, new-data flags and received lengths.
//
// Input: one byte picks the group (index modulo 52; bit 7 hands the check a
// storage one slot short), then messages of one control byte and the
// group's payload. Control bit 0 is the new-data flag, bit 1 writes a valid
// CRC over the payload (keeping the fuzzer's counter, so that the accepting
// and sequence paths are reached), bit 2 reports control >> 3 bytes received
// instead of the whole payload.
//
// Every verdict is compared with a model of the Profile 5 receiver, and
// every decoded value with a bit-by-bit reference decode of the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "e2e_test_support.h"
#include "fuzz_support.h"
#include "orx/e2e/check_signal_group.h"
#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/signal_storage_buffer.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::SignalPropertyStatusCode;

constexpr std::size_t kMaxMessages = 64U;

// What a Profile 5 receiver answers, kept apart from the library.
struct ReceiverModel {
    std::uint8_t counter{0xFFU};
    bool last_data_accepted{false};

    orx::e2e::CheckResult Check(const e2e_test::Bytes& payload, std::uint16_t data_id,
                                std::size_t received_length, bool new_data,
                                std::uint8_t max_delta) {
        if (!new_data) {
            return {last_data_accepted ? ErrorCode::kSuccess : ErrorCode::kNotAvailable,
                    SignalPropertyStatusCode::kE2eNoNewData};
        }
        const auto received_crc = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
        if (received_length != payload.size() ||
            received_crc != e2e_test::ReferenceProfile5Crc(payload, data_id)) {
            last_data_accepted = false;
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongCRC};
        }
        const auto delta = static_cast<std::uint8_t>(payload[2] - counter);
        counter = payload[2];
        last_data_accepted = delta >= 1U && delta <= max_delta;
        if (delta == 0U) {
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eRepeated};
        }
        if (!last_data_accepted) {
            return {ErrorCode::kFailure, SignalPropertyStatusCode::kE2eWrongSequence};
        }
        return {ErrorCode::kSuccess, SignalPropertyStatusCode::kE2eOk};
    }
};

// The decoded value of `signal` read bit by bit from `payload`.
std::uint64_t ReferenceValueBits(const SignalAdapter_Signal& signal, const std::uint8_t* payload) {
    const std::uint64_t raw = e2e_test::ReferenceReadBits(
        payload, static_cast<std::size_t>(signal.value_relative_bit_offset),
        signal.value_bit_length);
    if ((signal.codec_flags & SIGNAL_DB_SIGNAL_CODEC_FLAGS_FACTOR_OFFSET_FLOAT) == 0U) {
        return raw;
    }
    const double value =
        e2e_test::ReferenceScale(raw, signal.value_factor_offset.scale_factor.double_float,
                                 signal.value_factor_offset.offset.double_float);
    return SignalAdapter_SignalValue::FromDouble(value).unsigned_int;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fsrl_fuzz::Input input{data, size};
    const std::uint8_t selector = input.Byte();
    const unsigned group = (selector & 0x7FU) % e2e_test::kGroupCount;
    const bool short_storage = (selector & 0x80U) != 0U;

    const auto context = e2e_test::DatabaseContext(group);
    auto protection = orx::e2e::E2eProtectionProfile5::Create(context);
    FSRL_FUZZ_CHECK(protection != nullptr);
    const SignalAdapter_SignalGroup& entry = *context.signal_group_;
    const std::size_t length = protection->payload_buffer_length();
    FSRL_FUZZ_CHECK(length == entry.data_length / 8U);

    auto storage = orx::e2e::MakeSignalStorageBuffer(context);
    if (short_storage) {
        // A reader that reserved one slot too few.
        storage = orx::e2e::SignalStorageBuffer{
            storage.elements,
            orx::memory::BoundedVector<SignalAdapter_SignalValue>{storage.elements - 1U}};
    }

    ReceiverModel model;
    e2e_test::Bytes payload(length);
    for (std::size_t message = 0; message < kMaxMessages && !input.empty(); ++message) {
        const std::uint8_t control = input.Byte();
        input.Bytes(payload.data(), length);
        const bool new_data = (control & 1U) != 0U;
        if ((control & 2U) != 0U) {
            const std::uint16_t crc = e2e_test::ReferenceProfile5Crc(payload, entry.data_id);
            payload[0] = static_cast<std::uint8_t>(crc & 0xFFU);
            payload[1] = static_cast<std::uint8_t>(crc >> 8);
        }
        const std::size_t received = (control & 4U) != 0U ? control >> 3 : length;
        std::memcpy(protection->payload_buffer(), payload.data(), length);

        const auto result =
            orx::e2e::CheckSignalGroup(context, storage, new_data, *protection, received);

        if (short_storage) {
            // Refused without touching the receiver state, the slots zeroed.
            FSRL_FUZZ_CHECK(result.first == ErrorCode::kBadArgument);
            FSRL_FUZZ_CHECK(result.second == SignalPropertyStatusCode::kNotAvailable);
            FSRL_FUZZ_CHECK(storage.data.size() == storage.elements - 1U);
            for (const auto& value : storage.data) {
                FSRL_FUZZ_CHECK(value.unsigned_int == 0U);
            }
            FSRL_FUZZ_CHECK(protection->counter() == 0xFFU);
            continue;
        }
        const auto expected =
            model.Check(payload, entry.data_id, received, new_data, entry.max_delta_counter);
        FSRL_FUZZ_CHECK(result.first == expected.first);
        FSRL_FUZZ_CHECK(result.second == expected.second);
        FSRL_FUZZ_CHECK(protection->counter() == model.counter);

        // Decoded whatever the verdict, slot k for signal k.
        FSRL_FUZZ_CHECK(storage.data.size() == entry.nbr_of_signals);
        for (std::size_t k = 0; k < entry.nbr_of_signals; ++k) {
            FSRL_FUZZ_CHECK(storage.data[k].unsigned_int ==
                            ReferenceValueBits(context.signals_[k], payload.data()));
        }
    }
    return 0;
}
