// The benchmark program: the E2E check and decode of one group, the CRC, and
// the floors they are compared with. Names are stable across revisions so
// that results can be compared; scripts/bench.sh prints the ratios.
//
// Every measured payload is valid: each iteration copies the next of 256
// protected payloads (counters 0 to 255) into the receiver's buffer, as a
// reader does, so that every check takes the accepting path. The floor
// copies the same bytes the same way.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "floors.h"
#include "initialfrontsideradarlefthal_e2e_database.h"
#include "orx/e2e/check_signal_group.h"
#include "orx/e2e/crc16.h"
#include "orx/e2e/e2e_protection.h"
#include "orx/e2e/profile5_sender.h"
#include "orx/e2e/signal_group_context.h"
#include "orx/e2e/signal_storage_buffer.h"

namespace {

using orx::afw::core::ErrorCode;
using orx::e2e::SignalGroupContext;
using Value = SignalAdapter_SignalValue;

constexpr unsigned kDetectionGroup =
    initialfrontsideradarlefthal::kSignalGroupIndexRSDS4Detn000To004;
constexpr unsigned kStatus1Group = initialfrontsideradarlefthal::kSignalGroupIndexRSDS4SigSts1;

SignalGroupContext ContextOf(unsigned group) {
    return orx::e2e::InitializeSignalGroup(
        group, initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups,
        initialfrontsideradarlefthal::initialfrontsideradarlefthal_signals, nullptr);
}

// 256 payloads of one group with random contents, protected in turn by one
// sender: a receiver that checks them in order accepts every one, also when
// it wraps around to the first again.
class PayloadRing {
  public:
    PayloadRing(const SignalGroupContext& context, std::uint32_t seed) {
        auto sender = orx::e2e::Profile5Sender::Create(context);
        if (!sender.ok()) {
            return;
        }
        std::mt19937 random{seed};
        length_ = sender->config().length;
        payloads_.resize(kCount * length_);
        for (std::size_t i = 0; i < kCount; ++i) {
            std::uint8_t* payload = payloads_.data() + i * length_;
            for (std::size_t b = 0; b < length_; ++b) {
                payload[b] = static_cast<std::uint8_t>(random());
            }
            if (!sender->Protect({payload, length_}).ok()) {
                payloads_.clear();
                return;
            }
        }
    }

    [[nodiscard]] bool valid() const { return !payloads_.empty(); }
    [[nodiscard]] std::size_t length() const { return length_; }
    [[nodiscard]] const std::uint8_t* at(std::size_t i) const {
        return payloads_.data() + (i % kCount) * length_;
    }
    const std::uint8_t* Next() { return at(next_++); }

  private:
    static constexpr std::size_t kCount = 256U;
    std::vector<std::uint8_t> payloads_;
    std::size_t length_{0U};
    std::size_t next_{0U};
};

// One group as its reader sees it: the protection with its payload buffer,
// the decoded-value storage, and the payloads to feed it.
struct GroupReader {
    explicit GroupReader(unsigned group)
        : context{ContextOf(group)},
          protection{orx::e2e::E2eProtectionProfile5::Create(context)},
          storage{orx::e2e::MakeSignalStorageBuffer(context)},
          ring{context, 0x5EEDU + group} {}

    [[nodiscard]] bool valid() const { return protection != nullptr && ring.valid(); }

    // Copies the next payload into the buffer and checks it.
    [[nodiscard]] orx::e2e::CheckResult ReadNext() {
        std::memcpy(protection->payload_buffer(), ring.Next(), ring.length());
        return orx::e2e::CheckSignalGroup(context, storage, true, *protection);
    }

    SignalGroupContext context;
    orx::e2e::E2eProtectionProfile5Ptr protection;
    orx::e2e::SignalStorageBuffer storage;
    PayloadRing ring;
};

void BM_CheckSignalGroup(benchmark::State& state, unsigned group) {
    GroupReader reader{group};
    if (!reader.valid()) {
        state.SkipWithError("cannot set up the group");
        return;
    }
    for (auto _ : state) {
        const auto result = reader.ReadNext();
        if (result.first != ErrorCode::kSuccess) {
            state.SkipWithError("a valid payload was rejected");
            break;
        }
        benchmark::DoNotOptimize(reader.storage.data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_CheckSignalGroup, detection, kDetectionGroup);
BENCHMARK_CAPTURE(BM_CheckSignalGroup, status1, kStatus1Group);

void BM_Crc16(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> data(length);
    std::mt19937 random{48U};
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        std::uint16_t crc = orx::e2e::Crc16(data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
BENCHMARK(BM_Crc16)->Arg(48);

// The floor must decode what the library decodes, or its figure means
// nothing: both read the same payloads, and every slot must agree bit for bit.
bool FloorMatchesLibrary() {
    GroupReader reader{kDetectionGroup};
    fsrl_bench::StraightLineDetectionDecoder floor{reader.context.signal_group_->data_id};
    PayloadRing ring{reader.context, 0x5EEDU + kDetectionGroup};
    if (!reader.valid() || reader.protection->plan().size() != fsrl_bench::kDetectionSignalCount) {
        return false;
    }
    Value values[fsrl_bench::kDetectionSignalCount];
    for (std::size_t i = 0; i < 512U; ++i) {
        const bool floor_accepted = floor.CheckAndDecode(ring.Next(), values);
        const auto result = reader.ReadNext();
        if (!floor_accepted || result.first != ErrorCode::kSuccess ||
            reader.storage.data.size() != fsrl_bench::kDetectionSignalCount) {
            return false;
        }
        for (std::size_t k = 0; k < fsrl_bench::kDetectionSignalCount; ++k) {
            if (values[k].unsigned_int != reader.storage.data[k].unsigned_int) {
                return false;
            }
        }
    }
    // A corrupted payload is refused by both.
    std::uint8_t corrupted[fsrl_bench::kDetectionPayloadLength];
    std::memcpy(corrupted, ring.Next(), sizeof(corrupted));
    corrupted[20] = static_cast<std::uint8_t>(corrupted[20] ^ 0x10U);
    return !floor.CheckAndDecode(corrupted, values);
}

void BM_FloorStraightLineDetection(benchmark::State& state) {
    if (!FloorMatchesLibrary()) {
        state.SkipWithError("the floor does not decode what the library decodes");
        return;
    }
    const SignalGroupContext context = ContextOf(kDetectionGroup);
    PayloadRing ring{context, 0x5EEDU + kDetectionGroup};
    fsrl_bench::StraightLineDetectionDecoder floor{context.signal_group_->data_id};
    std::uint8_t buffer[fsrl_bench::kDetectionPayloadLength];
    Value values[fsrl_bench::kDetectionSignalCount];
    for (auto _ : state) {
        std::memcpy(buffer, ring.Next(), sizeof(buffer));
        if (!floor.CheckAndDecode(buffer, values)) {
            state.SkipWithError("a valid payload was rejected");
            break;
        }
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorStraightLineDetection)->Name("BM_Floor/straight_line_detection");

// The bytes of one scan, 42 groups (40 detection groups and both status
// groups, 2,002 bytes), copied group by group from where a producer left
// them into the receivers' buffers.
void BM_FloorMemcpyScan(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<std::vector<std::uint8_t>> targets;
    for (unsigned group = 0; group < initialfrontsideradarlefthal::kSignalGroupCount; ++group) {
        if (group >= 40U && group < kStatus1Group) {
            continue;  // object groups: not part of a scan's read
        }
        const std::size_t length =
            initialfrontsideradarlefthal::initialfrontsideradarlefthal_signal_groups[group]
                .data_length /
            8U;
        sources.emplace_back(length, static_cast<std::uint8_t>(group));
        targets.emplace_back(length);
    }
    std::size_t bytes = 0;
    for (const auto& source : sources) {
        bytes += source.size();
    }
    for (auto _ : state) {
        for (std::size_t g = 0; g < sources.size(); ++g) {
            std::memcpy(targets[g].data(), sources[g].data(), sources[g].size());
        }
        benchmark::ClobberMemory();
    }
    state.counters["bytes_per_scan"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FloorMemcpyScan)->Name("BM_Floor/memcpy_scan");

}  // namespace

BENCHMARK_MAIN();
