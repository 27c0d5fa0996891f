// Fuzzes the client's gzip decoding of answer bodies. The input's first byte picks the size of the
// pieces the body arrives in (1 to 256 bytes), the second the cap on the decoded body (up to
// 64 KiB); the rest is the body as it came off the wire.
//
// Checked: the outcome and the decoded bytes do not depend on how the body was cut into pieces; a
// decoded body never passes its cap; a body that decodes whole ended a member with its trailer, so
// cutting off its last byte fails it; and a decoded body is what zlib's one-shot reading of the
// same members gives.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "http/body_buffer.h"
#include "http/gzip_decoder.h"

#include "fuzz_check.h"

namespace {

using plek::Status;
using plek::http::BodyBuffer;
using plek::http::GzipDecoder;

struct Decoded {
  bool ok = false;
  std::string body;
};

Decoded Decode(std::string_view bytes, size_t piece, std::uint64_t cap) {
  Decoded out;
  BodyBuffer buffer;
  buffer.Reset(&out.body, cap);
  GzipDecoder decoder;
  if (!decoder.Reset(&buffer).ok()) return out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (!decoder.Write(bytes.substr(at, piece)).ok()) return out;
  }
  out.ok = decoder.Finish().ok();
  return out;
}

// zlib alone, member after member, all input at once; nothing for a stream that does not end.
bool Reference(std::string_view bytes, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  unsigned char buffer[4096];
  bool ended = bytes.empty();
  while (z.avail_in > 0) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) {
      ended = true;
      if (z.avail_in > 0 && inflateReset(&z) != Z_OK) break;
      continue;
    }
    ended = false;
    if (rc != Z_OK) break;
  }
  // Output may still wait after the input ran out.
  while (!ended) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) ended = true;
    if (rc != Z_OK || z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return ended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  const std::uint64_t cap = (static_cast<std::uint64_t>(data[1]) + 1) * 256;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  const Decoded whole = Decode(bytes, bytes.size() + 1, cap);
  const Decoded pieces = Decode(bytes, piece, cap);
  CHECK(whole.ok == pieces.ok);
  if (whole.ok) CHECK(whole.body == pieces.body);
  CHECK(whole.body.size() <= cap);
  CHECK(pieces.body.size() <= cap);
  if (whole.ok && !bytes.empty()) {
    CHECK(!Decode(bytes.substr(0, bytes.size() - 1), piece, cap).ok);
    std::string reference;
    CHECK(Reference(bytes, &reference));
    CHECK(reference == whole.body);
  }
  return 0;
}
