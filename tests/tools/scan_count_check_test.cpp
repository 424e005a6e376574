// The summary's account of the scans against a count made here, apart from
// the tool: the capture's bytes, a Profile 5 receiver of this file's own and
// the groups' E2E parameters and field positions copied from the vehicle
// signal database description (tools/codegen/signal_database.toml), with the
// replay's schedule of processing calls. A scan arrived complete when each of
// its 42 publications was accepted by the call that read it, or, replaced
// before any call read it, has a right CRC; it was published when a
// detections event of the replay carries its scan id and mid-range time
// stamp. The fsrl program runs as a user runs it, over a capture with every
// fault of the simulated radar, at cycles from 1 to 50 ms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "work_dir.h"

namespace {

// The 42 groups of a scan in this file's order: 40 detection groups, status 1, status 2
// (index 41).
constexpr std::size_t kGroups = 42U;
constexpr std::size_t kStatus1 = 40U;

struct GroupFacts {
    std::string name;
    std::uint16_t data_id;
    std::size_t length;
    std::size_t scan_id_byte;
};

std::vector<GroupFacts> Facts() {
    std::vector<GroupFacts> facts;
    for (unsigned n = 0U; n < 40U; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "RSDS4Detn%03uTo%03u", 5U * n, 5U * n + 4U);
        facts.push_back({name, static_cast<std::uint16_t>(0x4C01U + n), 48U, 3U});
    }
    facts.push_back({"RSDS4SigSts1", 0x4E01U, 61U, 48U});
    facts.push_back({"RSDS4SigSts2", 0x4E02U, 21U, 11U});
    return facts;
}
constexpr std::size_t kMidRangeByte = 19U;  // status group 1, 64 bits little-endian
constexpr unsigned kMaxDeltaCounter = 14U;

// CRC-16/CCITT-FALSE, bit by bit.
std::uint16_t Crc(const std::vector<std::uint8_t>& bytes, std::uint16_t data_id) {
    std::uint16_t crc = 0xFFFFU;
    const auto step = [&crc](std::uint8_t byte) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8U));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000U) != 0U ? (crc << 1U) ^ 0x1021U
                                                                   : crc << 1U);
        }
    };
    for (std::size_t i = 2U; i < bytes.size(); ++i) {
        step(bytes[i]);
    }
    step(static_cast<std::uint8_t>(data_id & 0xFFU));
    step(static_cast<std::uint8_t>(data_id >> 8U));
    return crc;
}

bool CrcRight(const GroupFacts& facts, const std::vector<std::uint8_t>& bytes) {
    return bytes.size() == facts.length && (bytes[0] | bytes[1] << 8U) == Crc(bytes, facts.data_id);
}

struct Publication {
    std::int64_t t_us;
    std::size_t group;
    std::vector<std::uint8_t> bytes;
};

std::vector<Publication> ReadCapture(const std::string& path,
                                     const std::vector<GroupFacts>& facts) {
    std::map<std::string, std::size_t> index;
    for (std::size_t g = 0U; g < facts.size(); ++g) {
        index[facts[g].name] = g;
    }
    std::vector<Publication> publications;
    std::ifstream in{path};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields{line};
        std::int64_t t_us = 0;
        std::string name;
        std::string hex;
        fields >> t_us >> name >> hex;
        const auto found = index.find(name);
        if (found == index.end()) {
            continue;  // an object group
        }
        Publication p{t_us, found->second, {}};
        for (std::size_t i = 0U; i + 1U < hex.size(); i += 2U) {
            p.bytes.push_back(
                static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2U), nullptr, 16)));
        }
        publications.push_back(std::move(p));
    }
    return publications;
}

struct Count {
    std::uint64_t complete{0U};
    std::uint64_t published{0U};
};

// The reference count for calls every `cycle_us` from one cycle after the first publication to
// the first call at or after the last; a call takes in every publication up to its time.
Count CountScans(const std::vector<Publication>& publications, const std::vector<GroupFacts>& facts,
                 const std::set<std::pair<unsigned, std::uint64_t>>& published,
                 std::int64_t cycle_us) {
    struct Scan {
        unsigned id;
        std::int64_t first_us;
        std::array<bool, kGroups> intact{};
        std::optional<std::uint64_t> mid;
    };
    std::vector<Scan> scans;
    std::map<unsigned, std::size_t> current;
    const auto take = [&](const Publication& p) {
        const unsigned id = p.bytes[facts[p.group].scan_id_byte];
        auto at = current.find(id);
        if (at == current.end() || scans[at->second].intact[p.group] ||
            p.t_us - scans[at->second].first_us > 5000000) {
            scans.push_back(Scan{id, p.t_us, {}, std::nullopt});
            at = current.insert_or_assign(id, scans.size() - 1U).first;
        }
        Scan& scan = scans[at->second];
        scan.intact[p.group] = true;
        if (p.group == kStatus1) {
            std::uint64_t mid = 0U;
            for (std::size_t b = 0U; b < 8U; ++b) {
                mid |= std::uint64_t{p.bytes[kMidRangeByte + b]} << (8U * b);
            }
            scan.mid = mid;
        }
    };
    std::array<unsigned, kGroups> counter{};
    counter.fill(0xFFU);
    std::array<std::vector<const Publication*>, kGroups> waiting{};
    const auto call = [&] {
        for (std::size_t g = 0U; g < kGroups; ++g) {
            if (waiting[g].empty()) {
                continue;
            }
            for (std::size_t i = 0U; i + 1U < waiting[g].size(); ++i) {
                if (CrcRight(facts[g], waiting[g][i]->bytes)) {
                    take(*waiting[g][i]);
                }
            }
            const Publication& read = *waiting[g].back();
            waiting[g].clear();
            if (!CrcRight(facts[g], read.bytes)) {
                continue;
            }
            const unsigned delta = (read.bytes[2] - counter[g]) & 0xFFU;
            counter[g] = read.bytes[2];
            if (delta >= 1U && delta <= kMaxDeltaCounter) {
                take(read);
            }
        }
    };
    std::int64_t next_call = publications.front().t_us + cycle_us;
    for (const Publication& p : publications) {
        while (next_call < p.t_us) {
            call();
            next_call += cycle_us;
        }
        waiting[p.group].push_back(&p);
    }
    call();
    Count count;
    for (const Scan& scan : scans) {
        bool whole = true;
        for (const bool intact : scan.intact) {
            whole = whole && intact;
        }
        if (whole) {
            ++count.complete;
            count.published += scan.mid && published.count({scan.id, *scan.mid}) != 0U ? 1U : 0U;
        }
    }
    return count;
}

int RunFsrl(const std::string& arguments) {
    return std::system((std::string{FSRL_BINARY} + " " + arguments).c_str());
}

TEST(ScanCountCheck, TheSummaryCountsWhatAnIndependentReceiverCounts) {
    const fsrl_test::WorkDir work{"scan_count_check"};
    const std::string& dir = work.path();
    const std::string capture = dir + "/scan_count_check.cap";
    ASSERT_EQ(RunFsrl("simulate --scans 140 --seed 11 --corrupt-rate 0.003 --drop-rate 0.003 "
                      "--counter-jump 40 --silence-from 80 --silence-scans 25 --out " +
                      capture + " 2>/dev/null"),
              0);
    const std::vector<GroupFacts> facts = Facts();
    const std::vector<Publication> publications = ReadCapture(capture, facts);
    ASSERT_GT(publications.size(), 1000U);
    for (const int cycle_ms : {1, 3, 5, 10, 25, 50}) {
        SCOPED_TRACE("--cycle-ms " + std::to_string(cycle_ms));
        const std::string events = dir + "/scan_count_check.jsonl";
        const std::string summary_file = dir + "/scan_count_check.json";
        ASSERT_EQ(RunFsrl("replay " + capture + " --cycle-ms " + std::to_string(cycle_ms) +
                          " --format jsonl --log-level off --summary-json " + summary_file + " > " +
                          events + " 2>/dev/null"),
                  0);
        std::set<std::pair<unsigned, std::uint64_t>> published;
        std::ifstream in{events};
        std::string line;
        while (std::getline(in, line)) {
            const auto event = nlohmann::json::parse(line);
            if (event.at("event") == "detections") {
                published.insert(
                    {event.at("info").at("scan_id").get<unsigned>(),
                     event.at("info").at("time_stamps").at("mid_range").get<std::uint64_t>()});
            }
        }
        std::ifstream summary_in{summary_file};
        const auto summary = nlohmann::json::parse(summary_in);
        const Count expected =
            CountScans(publications, facts, published, std::int64_t{cycle_ms} * 1000);
        EXPECT_GT(expected.complete, 60U);
        EXPECT_EQ(summary.at("scans_complete"), expected.complete);
        EXPECT_EQ(summary.at("complete_scans_published"), expected.published);
        const auto& lost = summary.at("complete_scans_not_published");
        EXPECT_EQ(lost.size(), expected.complete - expected.published);
        for (const auto& scan : lost) {
            EXPECT_NE(scan.at("reason"), "unexplained") << scan.dump();
        }
    }
}

}  // namespace
