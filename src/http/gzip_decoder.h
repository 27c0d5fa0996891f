// GzipDecoder: a gzip body (RFC 1952) decoded with zlib as it arrives, member after member, into
// a BodyBuffer, telling a whole stream from a cut or corrupt one: every member must reach its end
// with a good CRC-32 and size.
//
// Memory stays bounded while inflating: decoded bytes pass through one fixed scratch buffer and
// the body's cap applies to them. One owner, one thread; reused from answer to answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/status.h"
#include "http/body_buffer.h"

namespace plek::http {

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Starts a new stream, whose decoded bytes go to `out`.
  [[nodiscard]] Status Reset(BodyBuffer* out);

  // Decodes the next bytes of the stream. Fails on bytes that are not gzip, a bad CRC or size, or
  // decoded bytes beyond the cap; after a failure only Reset helps.
  [[nodiscard]] Status Write(std::string_view data);

  // Fails when the stream stopped inside a member (cut, or its 8-byte trailer missing), or had no
  // byte at all: an empty stream is no gzip stream.
  [[nodiscard]] Status Finish() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  BodyBuffer* out_ = nullptr;
  bool received_ = false;  // Any byte of the stream yet.
  bool at_end_ = false;    // The last member ended with its trailer, and nothing came since.
  bool failed_ = false;
};

}  // namespace plek::http
