// Radar data for a HAL in the same process, through the host signal bus.
//
// A feed declares the radar's 52 signal groups on the process's signal bus
// (orx::signal_comm::SignalBus) in domain "fsrl", each with its payload
// length, and has the device supervisor watch device "FSRL" by the domain's
// last publication with a 1000 ms alive timeout, as the vehicle's platform
// does. Construct it before the HAL: the HAL's signal adapter takes the
// groups that are declared when the HAL is created, and without them the
// HAL reads no radar data. The destructor stops the feed and ends the
// watch; the groups stay declared. One feed per process at a time.
//
// A SimulatedRadar given a RadarSink publishes into that sink instead: it
// then neither declares the groups nor starts a watch, and does not touch
// the bus at all (a sink that publishes on the bus declares the groups
// itself, as BusSink does, and its owner watches the device).
//
// A feed publishes bursts at times counted from its start: SimulatedRadar
// one scan of a RadarScene every 50 ms (its 52 groups at once),
// CapturePlayer each publication of a capture file at its time after the
// capture's first. Two ways to run it, one at a time:
// - Start(): a thread of the feed's own publishes each burst when it falls
//   due by the steady clock, until the last one, Stop() or an error;
//   Wait() waits for that end.
// - PublishUntil(t): the caller's thread publishes at once every burst due
//   by `t`, so that an application or a test steps the radar
//   deterministically (for example one scan, then wait for the HAL's
//   notification of it, then the next).
//
// The HAL sees a publication at its next ProcessFsrlInput call: the bus
// notifies the adapter on the bus's thread, the adapter marks the group new
// on the HAL's dispatch queue, and the processing call reads, checks (E2E)
// and assembles the groups and notifies the HAL's subscribers of each
// complete scan, on the queue's thread.
//
// Threads: the members may be called from one thread at a time; the counts
// may be read from any thread.
#ifndef FSRL_RADAR_SIM_RADAR_FEED_H
#define FSRL_RADAR_SIM_RADAR_FEED_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "fsrl/radar_sim/fault_plan.h"
#include "orx/afw/core/status.h"
#include "orx/memory/span.h"

namespace fsrl::radar_sim {

class RadarFeed {
  public:
    virtual ~RadarFeed();
    RadarFeed(const RadarFeed&) = delete;
    RadarFeed& operator=(const RadarFeed&) = delete;

    // Starts the feed's thread; its time 0 is now.
    //   kSuccess   started.
    //   kBadState  it was started already.
    [[nodiscard]] orx::afw::core::Status Start();
    // Waits until the feed's thread has ended: everything published, Stop()
    // or an error. Returns at once when it was never started.
    void Wait();
    // Waits until the feed's thread has ended or `timeout` has passed,
    // whichever comes first; true when it has ended (at once when it was
    // never started).
    [[nodiscard]] bool WaitFor(std::chrono::milliseconds timeout);
    // Makes the thread end before its next burst, also from within the
    // wait for it, and waits for it. Idempotent.
    void Stop();

    // Publishes on the calling thread, in order, every burst due at or
    // before `t` on the feed's own time line (above).
    //   kSuccess   published (also when nothing was due or all was sent).
    //   kBadState  the thread was started.
    //   kFailure   a burst could not be published; error() says why, and
    //              the feed publishes nothing more.
    [[nodiscard]] orx::afw::core::Status PublishUntil(std::chrono::microseconds t);

    // True once every burst has been published (or the feed ended by an
    // error).
    [[nodiscard]] bool finished() const noexcept;
    // Payloads the bus took.
    [[nodiscard]] std::uint64_t publications() const noexcept;
    // Empty, or why the feed ended early. Read it after Wait() or Stop().
    [[nodiscard]] const std::string& error() const noexcept;

  protected:
    // `on_bus`: declares the groups on the bus and watches the device, as
    // above; false for a feed that publishes elsewhere.
    explicit RadarFeed(bool on_bus = true);

    // Derived classes call Stop() in their destructor, since the thread
    // calls the two functions below.
    //
    // The time of the next burst, counted from time 0, in `at`: true; or
    // false at the end, with `error` set when an error ends the feed. Until
    // PublishBurst() it tells the same burst again.
    [[nodiscard]] virtual bool NextBurst(std::chrono::microseconds& at, std::string& error) = 0;
    // Publishes the burst NextBurst() told: an empty result, or why not.
    [[nodiscard]] virtual std::string PublishBurst() = 0;
    // Hands the payload of group `group` (index in the signal database) to
    // the bus; counts it when the bus takes it.
    [[nodiscard]] orx::afw::core::Status Publish(std::size_t group, const std::uint8_t* payload,
                                                 std::size_t length);

  private:
    // PublishBurst() as one burst of the bus: the layer's thread is woken
    // once for all of its publications.
    [[nodiscard]] std::string PublishOnBus();

    struct State;
    std::unique_ptr<State> state_;
};

// Where a SimulatedRadar publishes when it is not the bus: a capture file,
// or the bus with observers around it.
class RadarSink {
  public:
    virtual ~RadarSink() = default;
    // Takes the protected payload of group `group` of the scan that falls
    // due at `scan_time` on the feed's time line; the groups of a scan come
    // in group index order. kFailure when it could not be delivered: the
    // radar then ends with an error.
    [[nodiscard]] virtual orx::afw::core::Status Publish(
        std::chrono::microseconds scan_time, std::size_t group,
        orx::memory::span<const std::uint8_t> payload) = 0;
};

// The radar simulator: scan n of RadarScene(seed), n = 0 .. scans - 1, at
// n * 50 ms, with the faults of its FaultPlan. A silent scan is a burst
// that publishes nothing, so the feed still ends at the last scan's time.
class SimulatedRadar final : public RadarFeed {
  public:
    // Publishes on the bus. Throws std::runtime_error when the bus refuses
    // a group (a group of that name was declared with another length).
    SimulatedRadar(std::uint64_t seed, std::uint64_t scans, FaultPlan faults = {});
    // Publishes into `sink`, which must outlive the radar; the bus is not
    // used.
    SimulatedRadar(std::uint64_t seed, std::uint64_t scans, FaultPlan faults, RadarSink& sink);
    ~SimulatedRadar() override;

    // Scans done so far, silent ones included.
    [[nodiscard]] std::uint64_t scans_published() const noexcept;

    struct Counts {
        std::uint64_t silent_scans{0U};
        std::uint64_t published{0U};  // payloads handed to the bus or the sink
        std::uint64_t dropped{0U};
        std::uint64_t corrupted{0U};
    };
    // What the fault plan did. Read it after Wait() or Stop(), or on the
    // thread that steps the radar.
    [[nodiscard]] Counts counts() const noexcept;

  private:
    bool NextBurst(std::chrono::microseconds& at, std::string& error) override;
    std::string PublishBurst() override;

    struct Radar;
    std::unique_ptr<Radar> radar_;
};

// The capture player: the publications of a recording, each at its time
// after the first publication's. It plays every recording that `fsrl replay`
// reads, told apart by its content: a capture (format "# fsrl-capture 1", as
// `fsrl simulate` writes it), a candump log of the groups' CAN FD frames (the
// frames of identifiers that carry no group are passed over), or an MCAP
// recording of a session (its group publications). A malformed line (of an
// MCAP file: publication) ends the feed with the error "LABEL:LINE: what is
// wrong", after the publications before it. A capture without its closing
// line is played to its end, with a warning.
class CapturePlayer final : public RadarFeed {
  public:
    // Plays `recording`, which must outlive the player; `label` names it in
    // errors (usually its path). A candump log's frames are those of the
    // signal database, with the identifiers of the mapping file at
    // `frame_map_path` when one is given (one "GROUP_NAME ID" per line, as
    // `fsrl --frame-map` reads it). Throws std::runtime_error as
    // SimulatedRadar, and "FILE:LINE: reason" for a mapping file that cannot
    // be read or is malformed.
    CapturePlayer(std::istream& recording, std::string label,
                  const std::string& frame_map_path = {});
    ~CapturePlayer() override;

    // Empty, or "LABEL:LINE: ..." when the capture ended without its
    // closing line (it may have been cut short). Read it once finished.
    [[nodiscard]] const std::string& warning() const noexcept;

  private:
    bool NextBurst(std::chrono::microseconds& at, std::string& error) override;
    std::string PublishBurst() override;

    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace fsrl::radar_sim

#endif  // FSRL_RADAR_SIM_RADAR_FEED_H
