// The bounds of one catalog record request, with their production values; tests hand in short
// ones. A record is about a kilobyte, so its bounds lie far below those the query client applies
// to any request (http/limits.h), which the workspace list needs. Plain values, no thread rules.
#pragma once

#include <chrono>
#include <cstdint>

namespace plek::catalog {

// The whole request of a record, its redirects included (see http::kListRequestTimeout).
inline constexpr std::chrono::milliseconds kRecordRequestTimeout = std::chrono::minutes(5);
// The largest body of a record answer, decoded: a far lower cap than the client's keeps a
// compressed bomb from costing a gigabyte per component.
inline constexpr std::uint64_t kMaxRecordBodyBytes = std::uint64_t{16} << 20;

// The bounds of one record request; the defaults are the constants above. The client's other
// bounds (connect, handshake, silence, low speed, header bytes) hold for it too.
struct RecordLimits {
  std::chrono::milliseconds request = kRecordRequestTimeout;
  std::uint64_t max_body_bytes = kMaxRecordBodyBytes;
};

}  // namespace plek::catalog
