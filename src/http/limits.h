// The bounds of the query client's requests, any request of it, with their production values;
// tests hand in short ones. Bounds of one kind of catalog request live in catalog/. Plain values,
// no thread rules.
#pragma once

#include <chrono>
#include <cstdint>

namespace plek::http {

// At most this many requests per Get: the first and up to 9 follow-ups.
inline constexpr int kMaxRequests = 10;
// Establishing the TCP connection.
inline constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(30);
// The TLS handshake, once the TCP connection stands.
inline constexpr std::chrono::milliseconds kTlsHandshakeTimeout = std::chrono::seconds(10);
// No byte received for this long ends the request: a silent catalog must not hold the service
// forever.
inline constexpr std::chrono::milliseconds kStallTimeout = std::chrono::seconds(120);
// Fewer body bytes than this per second, averaged over kLowSpeedTime, end the request: a
// catalog that drips its answer must not hold the service forever either. An answer head that
// takes that long counts as no bytes at all.
inline constexpr long kLowSpeedBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kLowSpeedTime{120};
// A whole request, its redirects included: no bound on its parts can end a catalog that answers
// slowly enough to pass each of them (a body dripped just over the low-speed bound, hop after hop).
// This one holds for every Get that names no bound of its own: the workspace list, which may be
// large, is one; a record names its own (catalog/record_limits.h).
inline constexpr std::chrono::milliseconds kListRequestTimeout = std::chrono::minutes(30);
// The most header bytes of one answer: its interim heads, its head and the trailers of a chunked
// body together. Below libcurl 7.88's own 300 KiB over HTTP/1.1, so that this one is met first.
inline constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{256} << 10;
// The largest answer body read, decoded, unless a Get names its own cap; beyond it the request
// fails instead of exhausting memory.
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{1} << 30;

// The bounds of one request; the defaults are the constants above. The loop that runs a transfer
// wakes when the silence, connect, handshake or whole-request bound would pass, so a request ends
// then; the low-speed bound is libcurl's, checked once a second.
struct Limits {
  std::chrono::milliseconds connect = kConnectTimeout;
  std::chrono::milliseconds tls_handshake = kTlsHandshakeTimeout;
  std::chrono::milliseconds stall = kStallTimeout;
  long low_speed_bytes_per_second = kLowSpeedBytesPerSecond;
  std::chrono::seconds low_speed_time = kLowSpeedTime;  // Whole seconds, as libcurl takes it.
  std::chrono::milliseconds list_request = kListRequestTimeout;  // Of a Get that names none.
  std::uint64_t max_header_bytes = kMaxHeaderBytes;
  std::uint64_t max_body_bytes = kMaxBodyBytes;
};

}  // namespace plek::http
