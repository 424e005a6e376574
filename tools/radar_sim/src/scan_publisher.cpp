// ScanPublisher and the bus sink.
#include "fsrl/radar_sim/scan_publisher.h"

#include <stdexcept>
#include <string>

#include "signal_comm/signal_bus.h"

namespace fsrl::radar_sim {
namespace {

using orx::afw::core::ErrorCode;
using orx::afw::core::Status;
using orx::signal_comm::BusResult;
using orx::signal_comm::SignalBus;

// The largest payload of the database (status group 1).
constexpr std::size_t kMaxPayload = 64U;

}  // namespace

BusSink::BusSink() {
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        if (SignalBus::Instance().DeclareGroup(kDomain, GroupName(group),
                                               GroupPayloadLength(group)) != BusResult::kOk) {
            throw std::runtime_error{"the signal bus refuses group " +
                                     std::string{GroupName(group)}};
        }
    }
}

Status BusSink::Publish(std::size_t group, orx::memory::span<const std::uint8_t> payload) {
    const BusResult result =
        SignalBus::Instance().Publish(kDomain, GroupName(group), payload.data(), payload.size());
    return result == BusResult::kOk ? Status{ErrorCode::kSuccess} : Status{ErrorCode::kFailure};
}

ScanPublisher::ScanPublisher(GroupSink& sink) : sink_{sink} {
    payload_.reserve(kMaxPayload);
}

Status ScanPublisher::PublishScan(const RadarScanValues& values) {
    for (std::size_t group = 0U; group < kGroupCount; ++group) {
        const Status published = PublishGroup(group, values);
        if (published.IsError()) {
            return published;
        }
    }
    return ErrorCode::kSuccess;
}

Status ScanPublisher::PublishGroup(std::size_t group, const RadarScanValues& values) {
    if (group >= kGroupCount) {
        return ErrorCode::kBadArgument;
    }
    ArmedFault fault = faults_[group];
    faults_[group] = ArmedFault{};
    if (fault.skip) {
        ++counts_.skipped;
        return ErrorCode::kSuccess;
    }
    payload_.assign(GroupPayloadLength(group), 0U);
    const Status protected_ =
        encoder_.ProtectGroup(group, values, {payload_.data(), payload_.size()});
    if (protected_.IsError()) {
        return protected_;
    }
    if (fault.corrupt) {
        const std::uint8_t mask = fault.mask == 0U ? std::uint8_t{0xFFU} : fault.mask;
        payload_[fault.byte % payload_.size()] ^= mask;
        ++counts_.corrupted;
    }
    const Status delivered = sink_.Publish(group, {payload_.data(), payload_.size()});
    if (delivered.ok()) {
        ++counts_.published;
    }
    return delivered;
}

ScanPublisher::ArmedFault& ScanPublisher::Armed(std::size_t group) {
    if (group >= kGroupCount) {
        throw std::out_of_range{"signal group index out of range"};
    }
    return faults_[group];
}

void ScanPublisher::SkipNext(std::size_t group) {
    Armed(group).skip = true;
}

void ScanPublisher::CorruptNext(std::size_t group, std::size_t byte, std::uint8_t mask) {
    ArmedFault& fault = Armed(group);
    fault.corrupt = true;
    fault.byte = byte;
    fault.mask = mask;
}

void ScanPublisher::JumpCounter(std::size_t group, std::uint8_t delta) {
    orx::e2e::Profile5Sender& sender = encoder_.sender(group);
    sender.set_counter(static_cast<std::uint8_t>(sender.counter() + delta));
}

}  // namespace fsrl::radar_sim
