// libcurl's own bounds on what one transfer reads, as plain numbers, for code that must not see
// libcurl's headers (the tests of the messages that name them, say). http/curl_transport.cpp
// checks them against libcurl's own constants, so a libcurl that changes one fails the build.
//
// Constants only.
#pragma once

#include <cstdint>

namespace plek::http {

// One head line over HTTP/1.x, its CR LF included, must be shorter than this
// (CURL_MAX_HTTP_HEADER).
inline constexpr std::uint64_t kCurlHeadLineBytes = 100 * 1024;
// One trailer line of a chunked body must be shorter than this.
inline constexpr std::uint64_t kCurlTrailerLineBytes = 4096;
// The most a write callback gets at once (CURL_MAX_WRITE_SIZE).
inline constexpr std::uint64_t kCurlWritePieceBytes = 16384;
// The most of an HTTP/2 head's fields libcurl 7.88 holds.
inline constexpr std::uint64_t kCurlHttp2HeadBytes = std::uint64_t{128} << 10;

}  // namespace plek::http
