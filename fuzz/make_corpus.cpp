// fsrl_make_fuzz_corpus <folder>: writes the seed corpora of the fuzz
// targets from simulated scans, one folder per target below <folder>. The
// output depends on nothing but this program and the scene's fixed seed, so
// running it again gives the same files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fsrl/radar_sim/radar_scene.h"
#include "fsrl/radar_sim/scan_encoder.h"
#include "fsrl/radar_sim/signal_database.h"

namespace {

namespace sim = fsrl::radar_sim;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kSceneSeed = 2024U;

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The protected payloads of `scans` consecutive scans, per group.
std::vector<std::vector<Bytes>> SimulatedPayloads(std::size_t scans) {
    const sim::RadarScene scene{kSceneSeed};
    sim::ScanEncoder encoder;
    std::vector<std::vector<Bytes>> payloads(sim::kGroupCount);
    for (std::size_t n = 0; n < scans; ++n) {
        const sim::RadarScanValues values = scene.Scan(n);
        for (std::size_t group = 0; group < sim::kGroupCount; ++group) {
            Bytes payload(sim::GroupPayloadLength(group));
            if (!encoder.ProtectGroup(group, values, {payload.data(), payload.size()}).ok()) {
                throw std::runtime_error("the simulator cannot encode a scan");
            }
            payloads[group].push_back(std::move(payload));
        }
    }
    return payloads;
}

// fuzz_decode_group: the group's selector, then messages of a control byte
// (bit 0 new data) and the payload: four scans in a row, a read without new
// data, and the first scan again (a counter that went back).
bool WriteDecodeCorpus(const std::filesystem::path& folder,
                       const std::vector<std::vector<Bytes>>& payloads) {
    const std::size_t groups[] = {0U, 17U, sim::kFirstObjectGroup, sim::kStatus1Group,
                                  sim::kStatus2Group};
    bool ok = true;
    for (const std::size_t group : groups) {
        Bytes input{static_cast<std::uint8_t>(group)};
        auto append = [&](std::uint8_t control, const Bytes& payload) {
            input.push_back(control);
            input.insert(input.end(), payload.begin(), payload.end());
        };
        for (std::size_t n = 0; n < 4U; ++n) {
            append(0x01U, payloads[group][n]);
        }
        append(0x00U, payloads[group][3]);
        append(0x01U, payloads[group][0]);
        ok = WriteFile(folder / ("scan_" + std::string{sim::GroupName(group)}), input) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root{argv[1]};
    try {
        const auto payloads = SimulatedPayloads(8U);
        std::filesystem::create_directories(root / "fuzz_decode_group");
        if (!WriteDecodeCorpus(root / "fuzz_decode_group", payloads)) {
            std::fprintf(stderr, "cannot write the corpus below %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
