#include "signal_comm/signal_bus.h"

#include <utility>

#include "bus_core.h"

namespace orx::signal_comm {

using detail::BusCore;

SignalBus& SignalBus::Instance() {
    static SignalBus bus;
    return bus;
}

BusResult SignalBus::DeclareGroup(std::string_view domain, std::string_view name,
                                  std::size_t byte_length) {
    return BusCore::Instance().DeclareGroup(domain, name, byte_length);
}

BusResult SignalBus::Publish(std::string_view domain, std::string_view name,
                             const std::uint8_t* bytes, std::size_t length) {
    return BusCore::Instance().Publish(domain, name, bytes, length);
}

BusResult SignalBus::Publish(std::string_view domain, std::string_view name,
                             const std::vector<std::uint8_t>& bytes) {
    return BusCore::Instance().Publish(domain, name, bytes.data(), bytes.size());
}

BusResult SignalBus::PublishShort(std::string_view domain, std::string_view name,
                                  const std::uint8_t* bytes, std::size_t length) {
    return BusCore::Instance().Publish(domain, name, bytes, length, true);
}

std::optional<SignalBus::Clock::time_point> SignalBus::LastPublication(
    std::string_view domain) const {
    return BusCore::Instance().LastPublication(domain);
}

void SignalBus::SetTimeSource(TimeSource source) {
    BusCore::Instance().SetTimeSource(std::move(source));
}

SignalBus::Burst::Burst() noexcept {
    BusCore::BeginBurst();
}

SignalBus::Burst::~Burst() {
    BusCore::Instance().EndBurst();
}

void SignalBus::SetDelivery(Delivery delivery) {
    BusCore::Instance().SetDelivery(delivery);
}

std::size_t SignalBus::DeliverPending() {
    return BusCore::Instance().DeliverPending();
}

void SignalBus::Reset() {
    BusCore::Instance().Reset();
}

}  // namespace orx::signal_comm
