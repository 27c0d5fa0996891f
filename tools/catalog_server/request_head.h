// The head of one HTTP/1.x request as the catalog server reads it off a connection: request line,
// header fields, and what they say about the body and the connection.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plek::catalog_server {

struct RequestHead {
  std::string method;
  std::string target;                                        // As sent.
  std::string version;                                       // "HTTP/1.1" or "HTTP/1.0".
  std::vector<std::pair<std::string, std::string>> headers;  // In order, values trimmed.
  std::uint64_t content_length = 0;
  bool chunked = false;     // Transfer-Encoding: chunked; the server does not read such bodies.
  bool keep_alive = false;  // The client lets the connection live after the answer.
};

enum class HeadParse {
  kIncomplete,  // No blank line yet: read more.
  kDone,
  kBad,  // Not an HTTP/1.x request head.
};

// Parses the request head at the start of `data`. On kDone, `*head` holds it and `*consumed` the
// bytes up to and including its blank line. Lines may end in CRLF or a bare LF.
HeadParse ParseRequestHead(std::string_view data, RequestHead* head, std::size_t* consumed);

}  // namespace plek::catalog_server
