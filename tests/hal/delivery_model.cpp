#include "delivery_model.h"

#include <algorithm>
#include <utility>

#include "delivery_signal_table.h"

namespace fsrl_test::delivery {

std::uint16_t Profile5Receiver::Crc16(const std::uint8_t* data, std::size_t length,
                                      std::uint16_t crc) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned>(data[i]) << 8U));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000U) != 0U ? (crc << 1U) ^ 0x1021U
                                                                   : crc << 1U);
        }
    }
    return crc;
}

Profile5Receiver::Verdict Profile5Receiver::Check(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != length_ || length_ < 3U) {
        return Verdict::kError;  // the state stays
    }
    const std::uint8_t id[2] = {static_cast<std::uint8_t>(data_id_ & 0xFFU),
                                static_cast<std::uint8_t>(data_id_ >> 8U)};
    const std::uint16_t crc = Crc16(id, 2U, Crc16(bytes.data() + 2, length_ - 2U, 0xFFFFU));
    if ((bytes[0] | (bytes[1] << 8U)) != crc) {
        return Verdict::kError;
    }
    const auto delta = static_cast<std::uint8_t>(bytes[2] - counter_);
    counter_ = bytes[2];
    if (delta == 0U) {
        return Verdict::kRepeated;
    }
    return delta <= max_delta_counter_ ? Verdict::kOk : Verdict::kWrongSequence;
}

DeliveryModel::DeliveryModel(const ModelRules& rules) : rules_{rules} {
    receivers_.reserve(kGroups);
    for (std::size_t group = 0; group < kGroups; ++group) {
        // Object groups are never read; their receivers stay unused.
        const GroupE2e entry = ReadGroupE2e(group).value_or(GroupE2e{0U, 0U, 0U});
        receivers_.push_back(
            Receiver{Profile5Receiver{entry.length, entry.data_id, entry.max_delta_counter}});
    }
}

void DeliveryModel::StartWatch(Micros t_us) {
    watch_start_ = t_us;
}

void DeliveryModel::Publish(Micros t_us, std::size_t group, const ScanFacts& facts,
                            std::vector<std::uint8_t> bytes) {
    last_publication_ = t_us;
    if (group >= kDetectionGroups && group < kStatus1) {
        return;  // an object group: the HAL does not read it
    }
    std::optional<Pending>& pending = pending_.at(group);
    if (pending && !pending->read) {
        Spoil(pending->facts.serial);  // overwritten before a call read it
    }
    pending = Pending{facts, std::move(bytes), false};
}

void DeliveryModel::Spoil(std::uint32_t serial) {
    ++reads_[serial].spoiled;
}

DeliveryModel::Read DeliveryModel::ReadGroup(std::size_t group, bool same_task, Micros t_us) {
    Receiver& receiver = receivers_.at(group);
    std::optional<Pending>& pending = pending_.at(group);
    if (same_task || !pending || pending->read) {
        return receiver.last_accepted ? Read::kNothingNew : Read::kFailedNothingNew;
    }
    pending->read = true;
    ScanReads& reads = reads_[pending->facts.serial];
    if (reads.accepted + reads.spoiled == 0) {
        reads.first_read = t_us;
    }
    reads.last_read = t_us;
    const Profile5Receiver::Verdict verdict = receiver.e2e.Check(pending->bytes);
    receiver.last_accepted = verdict == Profile5Receiver::Verdict::kOk;
    if (group == kStatus1 && pending->facts.run > status1_run_read_) {
        status1_run_read_ = pending->facts.run;
        if (receiver.last_accepted) {
            invisible_runs_.push_back(pending->facts.run);
        }
    }
    switch (verdict) {
        case Profile5Receiver::Verdict::kOk:
            ++reads.accepted;
            last_read_.at(group) = pending->facts;
            return Read::kNew;
        case Profile5Receiver::Verdict::kError:
            ++reads.spoiled;
            return Read::kRejectedContent;
        default:
            ++reads.spoiled;
            return Read::kRejectedCounter;
    }
}

template <std::size_t N>
void DeliveryModel::Store(Slot<N>& slot, std::size_t piece, const ScanFacts& facts,
                          Micros t_us) const {
    // A piece the slot already holds belongs to another scan with the same id.
    if (slot.open && (t_us - slot.opened > rules_.slot_age_limit_us || slot.pieces.at(piece))) {
        slot = Slot<N>{};
    }
    if (!slot.open) {
        slot.open = true;
        slot.opened = t_us;
    }
    slot.pieces.at(piece) = facts;
}

void DeliveryModel::CloseSlots() {
    detection_slots_.fill(DetectionSlot{});
    status_slots_.fill(StatusSlot{});
}

void DeliveryModel::NewTimeBase() {
    detections_.new_time_base = true;
    status_.new_time_base = true;
    newest_status1_.reset();
    newest_status1_run_.reset();
}

CallExpectation DeliveryModel::Call(Micros t_us, bool same_task) {
    CallExpectation expectation;
    bool drain = false;
    last_read_.fill(std::nullopt);
    if (!last_check_ || lost_ || t_us - *last_check_ >= rules_.check_interval_us) {
        expectation.checks = true;
        lost_ = false;
        if (watch_start_) {
            const Micros heard = last_publication_.value_or(*watch_start_);
            lost_ = t_us - heard >= rules_.alive_timeout_us;
        }
        last_check_ = t_us;
        drain = lost_;
        expectation.service_mode_notified = requested_mode_ != checked_mode_;
        checked_mode_ = requested_mode_;
    }
    if (lost_) {
        expectation.communication_lost = true;
        expectation.marked = status_.record;
        if (drain) {
            expectation.drains = true;
            for (const std::size_t group : {kStatus1, kStatus2}) {
                (void)ReadGroup(group, same_task, t_us);
            }
            for (std::size_t group = 0; group < kDetectionGroups; ++group) {
                (void)ReadGroup(group, same_task, t_us);
            }
            for (std::size_t group = 0; group < kGroups; ++group) {
                if (last_read_.at(group)) {
                    Spoil(last_read_.at(group)->serial);  // drained: never used
                    last_read_.at(group).reset();
                }
            }
            CloseSlots();
            NewTimeBase();
        }
        return expectation;
    }

    std::array<Read, kGroups> results{};
    results.fill(Read::kNothingNew);
    for (const std::size_t group : {kStatus1, kStatus2}) {
        results.at(group) = ReadGroup(group, same_task, t_us);
    }
    for (std::size_t group = 0; group < kDetectionGroups; ++group) {
        results.at(group) = ReadGroup(group, same_task, t_us);
    }
    expectation.success = std::none_of(results.begin(), results.end(), [](Read read) {
        return read == Read::kFailedNothingNew || read == Read::kRejectedContent ||
               read == Read::kRejectedCounter;
    });

    const std::optional<ScanFacts>& status1 = last_read_.at(kStatus1);
    const bool far_behind = status1 && newest_status1_ &&
                            *newest_status1_ - static_cast<std::int64_t>(status1->time_stamp) >
                                rules_.new_time_base_behind;
    const bool counter_broken = std::any_of(
        results.begin(), results.end(), [](Read read) { return read == Read::kRejectedCounter; });
    if (counter_broken || far_behind) {
        expectation.restart_sign = true;
        CloseSlots();
        NewTimeBase();
        return expectation;
    }

    if (status1) {
        const auto stamp = static_cast<std::int64_t>(status1->time_stamp);
        newest_status1_ = std::max(newest_status1_.value_or(stamp), stamp);
        if (newest_status1_run_ && status1->run > *newest_status1_run_ &&
            std::find(unnoticed_runs_.begin(), unnoticed_runs_.end(), status1->run) ==
                unnoticed_runs_.end()) {
            unnoticed_runs_.push_back(status1->run);
        }
        newest_status1_run_ = std::max(newest_status1_run_.value_or(status1->run), status1->run);
        Store(status_slots_.at(status1->scan_id), 0U, *status1, t_us);
        Store(detection_slots_.at(status1->scan_id), 40U, *status1, t_us);
    }
    if (const std::optional<ScanFacts>& status2 = last_read_.at(kStatus2)) {
        Store(status_slots_.at(status2->scan_id), 1U, *status2, t_us);
    }
    expectation.statuses = CompleteStatuses();
    for (std::size_t group = 0; group < kDetectionGroups; ++group) {
        if (const std::optional<ScanFacts>& piece = last_read_.at(group)) {
            Store(detection_slots_.at(piece->scan_id), group, *piece, t_us);
        }
    }
    expectation.detections = CompleteDetections();
    return expectation;
}

std::vector<StatusDelivery> DeliveryModel::CompleteStatuses() {
    std::vector<std::pair<std::int64_t, StatusDelivery>> complete;
    for (std::size_t id = 0; id < status_slots_.size(); ++id) {
        StatusSlot& slot = status_slots_[id];
        if (!slot.open || !slot.pieces[0] || !slot.pieces[1]) {
            continue;
        }
        StatusDelivery delivery;
        delivery.pieces = StatusPieces{slot.pieces[0]->serial, slot.pieces[1]->serial};
        delivery.scan_id = static_cast<std::uint8_t>(id);
        complete.emplace_back(static_cast<std::int64_t>(slot.pieces[0]->time_stamp), delivery);
        slot = StatusSlot{};
    }
    return TakeOver(std::move(complete), status_);
}

std::vector<DetectionDelivery> DeliveryModel::CompleteDetections() {
    std::vector<std::pair<std::int64_t, DetectionDelivery>> complete;
    for (std::size_t id = 0; id < detection_slots_.size(); ++id) {
        DetectionSlot& slot = detection_slots_[id];
        if (!slot.open || std::any_of(slot.pieces.begin(), slot.pieces.end(),
                                      [](const auto& piece) { return !piece; })) {
            continue;
        }
        DetectionDelivery delivery;
        for (std::size_t g = 0; g < kDetectionGroups; ++g) {
            delivery.pieces.groups[g] = slot.pieces[g]->serial;
        }
        delivery.pieces.status1 = slot.pieces[40]->serial;
        delivery.scan_id = static_cast<std::uint8_t>(id);
        complete.emplace_back(static_cast<std::int64_t>(slot.pieces[40]->time_stamp), delivery);
        slot = DetectionSlot{};
    }
    return TakeOver(std::move(complete), detections_);
}

template <typename Pieces>
std::vector<Delivery<Pieces>> DeliveryModel::TakeOver(
    std::vector<std::pair<std::int64_t, Delivery<Pieces>>> complete, Published<Pieces>& state) {
    std::stable_sort(complete.begin(), complete.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Delivery<Pieces>> published;
    for (std::size_t i = 0; i < complete.size(); ++i) {
        const std::int64_t stamp = complete[i].first;
        Delivery<Pieces>& delivery = complete[i].second;
        const bool newest = i + 1U == complete.size();
        if (stamp <= 0) {
            continue;
        }
        if (!newest) {
            // An older one of the call: only when newer, and it may be left out.
            if (stamp > state.time_stamp) {
                delivery.required = false;
                published.push_back(delivery);
            }
            continue;
        }
        const bool newer = stamp > state.time_stamp;
        const bool far_behind = state.time_stamp - stamp > rules_.new_time_base_behind;
        const bool new_base = state.new_time_base && stamp != state.time_stamp;
        if (newer || far_behind || new_base) {
            delivery.required = true;
            published.push_back(delivery);
            state.record = delivery;
            state.time_stamp = stamp;
            state.new_time_base = false;
        }
    }
    return published;
}

}  // namespace fsrl_test::delivery
