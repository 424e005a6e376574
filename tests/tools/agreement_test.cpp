// The three accounts of one replay agree call by call: the publications on
// stdout (JSONL), the MCAP recording (its status and detections messages and
// its E2E reads) and the summary (--summary-json). The fsrl program runs as a
// user runs it, over a capture with every fault of the simulated radar:
// corrupted and dropped publications, a counter jump and a silence long
// enough for a communication loss. The recording is read with the tool's own
// MCAP reader, which checks every CRC and record on the way; the calls are
// told apart by their time, one processing call per time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include "fsrl/tool/mcap_reader.h"
#include "work_dir.h"

namespace {

using Json = nlohmann::json;

int RunFsrl(const std::string& arguments) {
    return std::system((std::string{FSRL_BINARY} + " " + arguments).c_str());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one processing call left in an account, by the call's time.
struct Call {
    std::vector<std::string> statuses;                // the status events, as JSON text
    std::size_t detections{0U};                       // published scans
    std::vector<std::uint64_t> scans;                 // their scan ids (JSONL only)
    std::size_t reads{0U};                            // E2E checks (MCAP only)
    std::map<std::string, std::uint64_t> rejections;  // by extended code (MCAP only)
    bool lost{false};                                 // a status marked communication faulty
};

using Calls = std::map<std::int64_t, Call>;

bool CommunicationFaulty(const Json& status) {
    return status.at("fault_reason").at("is_communication_faulty").get<bool>();
}

Calls FromJsonl(const std::string& text) {
    Calls calls;
    std::istringstream lines{text};
    std::string line;
    while (std::getline(lines, line)) {
        const Json event = Json::parse(line);
        Call& call = calls[event.at("t_us").get<std::int64_t>()];
        if (event.at("event") == "status") {
            call.statuses.push_back(event.dump());
            call.lost = call.lost || CommunicationFaulty(event);
        } else if (event.at("event") == "detections") {
            ++call.detections;
            call.scans.push_back(event.at("info").at("scan_id").get<std::uint64_t>());
        } else {
            ADD_FAILURE() << "unknown event: " << line;
        }
    }
    return calls;
}

struct Recording {
    Calls calls;
    std::vector<std::pair<std::int64_t, std::int64_t>> losses;  // start, end (-1: open)
};

Recording FromMcap(const std::string& bytes) {
    Recording recording;
    std::istringstream in{bytes};
    fsrl::tool::McapReader reader{in};
    fsrl::tool::McapMessage message;
    fsrl::tool::McapReader::Result result = fsrl::tool::McapReader::Result::kMessage;
    while ((result = reader.Next(message)) == fsrl::tool::McapReader::Result::kMessage) {
        const std::string& topic = reader.channels().at(message.channel_id).topic;
        const auto t_us = static_cast<std::int64_t>(message.log_time / 1000U);
        if (topic == "/fsrl/status") {
            const Json status = Json::parse(message.data);
            EXPECT_EQ(status.at("t_us"), t_us);
            Call& call = recording.calls[t_us];
            call.statuses.push_back(status.dump());
            call.lost = call.lost || CommunicationFaulty(status);
        } else if (topic == "/fsrl/detections") {
            ++recording.calls[t_us].detections;
        } else if (topic == "/fsrl/e2e") {
            const Json read = Json::parse(message.data);
            EXPECT_EQ(read.at("t_us"), t_us);
            Call& call = recording.calls[t_us];
            ++call.reads;
            if (!read.at("accepted").get<bool>()) {
                ++call.rejections[read.at("extended").get<std::string>()];
            }
        } else if (topic == "/fsrl/communication_loss") {
            const Json loss = Json::parse(message.data);
            if (loss.at("lost").get<bool>()) {
                recording.losses.emplace_back(loss.at("start_us").get<std::int64_t>(), -1);
            } else if (!recording.losses.empty()) {
                EXPECT_EQ(recording.losses.back().first, loss.at("start_us"));
                recording.losses.back().second = loss.at("end_us").get<std::int64_t>();
            } else {
                ADD_FAILURE() << "a loss ends that never started: " << message.data;
            }
        }
    }
    EXPECT_EQ(result, fsrl::tool::McapReader::Result::kEnd) << reader.error();
    return recording;
}

TEST(AgreementTest, SummaryJsonlAndMcapAgreeCallByCallOnAReplayWithEveryFault) {
    const fsrl_test::WorkDir work{"agreement"};
    const std::string& dir = work.path();
    const std::string capture = dir + "/agreement.fsrlcap";
    const std::string mcap = dir + "/agreement.mcap";
    const std::string jsonl = dir + "/agreement.jsonl";
    const std::string summary_file = dir + "/agreement_summary.json";
    ASSERT_EQ(RunFsrl("simulate --scans 90 --seed 7 --corrupt-rate 0.004 --drop-rate 0.004 "
                      "--counter-jump 25 --silence-from 50 --silence-scans 20 --out " +
                      capture + " 2> /dev/null"),
              0);
    ASSERT_EQ(RunFsrl("replay " + capture + " --format jsonl --log-level off --summary-json " +
                      summary_file + " --mcap " + mcap + " > " + jsonl + " 2> /dev/null"),
              0);

    const Calls published = FromJsonl(ReadAll(jsonl));
    const Recording recording = FromMcap(ReadAll(mcap));
    std::ifstream summary_in{summary_file};
    const Json summary = Json::parse(summary_in);

    // Call by call: the MCAP's statuses are the JSONL's, byte for byte, and
    // it has one scan for each the JSONL has. A call reads all 42 groups or,
    // during a communication loss (which it publishes as a marked status),
    // none but once, when it finds the loss and drops what came before.
    std::set<std::int64_t> times;
    for (const auto& entry : published) {
        times.insert(entry.first);
    }
    for (const auto& entry : recording.calls) {
        times.insert(entry.first);
    }
    std::uint64_t statuses = 0U;
    std::uint64_t scans = 0U;
    std::uint64_t failed_calls = 0U;
    std::uint64_t lost_calls_that_read = 0U;
    std::map<std::string, std::uint64_t> rejections;
    std::vector<std::pair<std::int64_t, std::int64_t>> losses;
    bool lost = false;
    for (const std::int64_t t_us : times) {
        SCOPED_TRACE("the call at " + std::to_string(t_us) + " us");
        const auto jsonl_call = published.find(t_us);
        const auto mcap_call = recording.calls.find(t_us);
        const Call none;
        const Call& from_jsonl = jsonl_call == published.end() ? none : jsonl_call->second;
        const Call& from_mcap = mcap_call == recording.calls.end() ? none : mcap_call->second;
        EXPECT_EQ(from_mcap.statuses, from_jsonl.statuses);
        EXPECT_EQ(from_mcap.detections, from_jsonl.detections);
        EXPECT_TRUE(from_mcap.reads == 42U || (from_mcap.reads == 0U && from_jsonl.lost))
            << from_mcap.reads << " reads";
        if (from_jsonl.lost) {
            EXPECT_EQ(from_jsonl.detections, 0U) << "a lost call publishes no scan";
            lost_calls_that_read += from_mcap.reads == 42U ? 1U : 0U;
        } else if (!from_mcap.rejections.empty()) {
            ++failed_calls;
        }
        statuses += from_jsonl.statuses.size();
        scans += from_jsonl.detections;
        for (const auto& [extended, count] : from_mcap.rejections) {
            rejections[extended] += count;
        }
        // A loss runs from its first marked status to the first status that
        // is not marked.
        if (!from_jsonl.statuses.empty() && from_jsonl.lost != lost) {
            if (from_jsonl.lost) {
                losses.emplace_back(t_us, -1);
            } else {
                losses.back().second = t_us;
            }
            lost = from_jsonl.lost;
        }
    }

    // The summary tells the same totals.
    EXPECT_EQ(summary.at("statuses_published"), statuses);
    EXPECT_EQ(summary.at("scans_published"), scans);
    EXPECT_EQ(summary.at("processing_calls"), times.size());
    EXPECT_EQ(summary.at("failed_calls"), failed_calls);
    using Counts = std::map<std::string, std::uint64_t>;
    EXPECT_EQ(summary.at("e2e_rejections").get<Counts>(), rejections);
    std::vector<std::pair<std::int64_t, std::int64_t>> summary_losses;
    for (const Json& period : summary.at("communication_loss_periods")) {
        summary_losses.emplace_back(period.at("start_us").get<std::int64_t>(),
                                    period.value("end_us", std::int64_t{-1}));
    }
    EXPECT_EQ(summary_losses, losses);
    EXPECT_EQ(recording.losses, losses);

    // The capture has every kind of fault to show.
    EXPECT_FALSE(losses.empty());
    EXPECT_EQ(lost_calls_that_read, losses.size()) << "the call that finds a loss reads";
    EXPECT_GT(failed_calls, 0U);
    for (const char* extended : {"kE2eWrongCRC", "kE2eWrongSequence", "kE2eNoNewData"}) {
        EXPECT_GT(rejections[extended], 0U) << extended;
    }

    // Recording changes nothing of what the replay publishes or sums up.
    const std::string plain_jsonl = dir + "/agreement_plain.jsonl";
    const std::string plain_summary = dir + "/agreement_plain_summary.json";
    ASSERT_EQ(RunFsrl("replay " + capture + " --format jsonl --log-level off --summary-json " +
                      plain_summary + " > " + plain_jsonl + " 2> /dev/null"),
              0);
    EXPECT_EQ(ReadAll(plain_jsonl), ReadAll(jsonl));
    EXPECT_EQ(ReadAll(plain_summary), ReadAll(summary_file));
}

}  // namespace
