// McapPublications: the group publications of an MCAP recording (the
// messages of kMcapPublicationsTopic), read back as capture records, so
// that a replay of the recording feeds the HAL what the session fed it.
//
// A publication message must name a group of the signal database, give
// the length of its bytes and the bytes as hex; its log time, in whole
// microseconds, is the publication's time. Messages of the other channels
// are passed over.
//
// A malformed publication is reported as kError with `line` its number
// (1 for the first); reading may go on after it. The first fault of the
// file itself (cut short, a failed CRC: see McapReader) is reported once as
// kError, naming the byte where it is, with `line` the number of the
// publication it stopped before; a read error of the stream as kReadError.
// Every call after a fault of the file returns kEnd, so that a replay that
// goes on past bad lines ends there. Single-threaded; borrows its stream.
#ifndef FSRL_TOOL_MCAP_PUBLICATIONS_H
#define FSRL_TOOL_MCAP_PUBLICATIONS_H

#include <cstdint>
#include <istream>
#include <optional>

#include "fsrl/tool/capture.h"
#include "fsrl/tool/mcap_reader.h"

namespace fsrl::tool {

// Whether `in` starts with the MCAP magic's first byte (which stays unread).
[[nodiscard]] bool LooksLikeMcap(std::istream& in);

class McapPublications {
  public:
    explicit McapPublications(std::istream& in);

    [[nodiscard]] CaptureReader::Result Next(CaptureRecord& record, CaptureError& error);

  private:
    [[nodiscard]] bool Parse(const McapMessage& message, CaptureRecord& record, std::string& why);

    McapReader reader_;
    std::optional<std::uint16_t> channel_;
    std::uint64_t read_{0U};  // publications read
    std::int64_t last_t_us_{0};
    bool ended_{false};
};

}  // namespace fsrl::tool

#endif  // FSRL_TOOL_MCAP_PUBLICATIONS_H
