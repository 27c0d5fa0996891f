/*
 * Inflates a gzip body piece by piece through a fixed scratch buffer into the caller's body
 * buffer. Reset must succeed before the first Write, and Finish gives the verdict after the last
 * one. Three flags carry the state between calls: whether bytes came, whether the last member is
 * complete, and whether decoding failed, which blocks everything until the next Reset.
 */
#include "http/gzip_decoder.h"

#include <zlib.h>

#include <string>

namespace plek::http {
namespace {

constexpr size_t kScratchBytes = 64 * 1024;
// zlib's window bits for a gzip wrapper only: 15 for the largest window, 16 for gzip.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

struct GzipDecoder::Stream {
  z_stream z{};
  bool initialised = false;
  unsigned char scratch[kScratchBytes];

  // The flag is set after a successful inflateInit2, so a stream whose set-up failed is not passed
  // to inflateEnd.
  ~Stream() {
    if (initialised) inflateEnd(&z);
  }
};

GzipDecoder::GzipDecoder() = default;
GzipDecoder::~GzipDecoder() = default;

Status GzipDecoder::Reset(BodyBuffer* out) {
  out_ = out;
  received_ = false;
  at_end_ = false;
  failed_ = false;
  if (stream_ == nullptr) {
    try {
      stream_ = std::make_unique<Stream>();
    } catch (const std::bad_alloc&) {
      return Status::Error("out of memory setting up gzip decoding");
    }
  }
  // A stream set up earlier is rewound, which keeps zlib's allocations; after a failed
  // inflateInit2 the next Reset tries that again.
  const int rc =
      stream_->initialised ? inflateReset(&stream_->z) : inflateInit2(&stream_->z, kGzipWindowBits);
  if (rc != Z_OK) {
    return Status::Error("cannot set up gzip decoding: " + std::string(zError(rc)));
  }
  stream_->initialised = true;
  return Status();
}

Status GzipDecoder::Write(std::string_view data) {
  if (failed_) return Status::Error("gzip decoding already failed");
  if (data.empty()) return Status();
  received_ = true;
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    // The restart waits for a further byte, so that input ending exactly with a member leaves
    // `at_end_` true for Finish.
    if (at_end_) {
      if (z.avail_in == 0) break;
      // Another member follows (RFC 1952 section 2.2).
      if (inflateReset(&z) != Z_OK) {
        failed_ = true;
        return Status::Error("cannot restart gzip decoding for the next member");
      }
      at_end_ = false;
    }
    z.next_out = stream_->scratch;
    z.avail_out = kScratchBytes;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = kScratchBytes - z.avail_out;
    if (produced > 0) {
      if (Status s = out_->Append(
              std::string_view(reinterpret_cast<const char*>(stream_->scratch), produced));
          !s.ok()) {
        failed_ = true;
        return s;
      }
    }
    if (rc == Z_STREAM_END) {
      at_end_ = true;
      continue;
    }
    // Z_BUF_ERROR just means no progress was possible, as when the round before used the last
    // input and filled the scratch buffer exactly.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failed_ = true;
      if (rc == Z_MEM_ERROR) return Status::Error("out of memory decoding a gzip body");
      return Status::Error(std::string("corrupt gzip body: ") +
                           (z.msg != nullptr ? z.msg : zError(rc)));
    }
    // A full scratch buffer may mean zlib holds more output, so 65536 decoded bytes cost one more
    // round, which produces nothing and ends here.
    if (z.avail_in == 0 && z.avail_out != 0) break;  // All taken, nothing pending.
  }
  return Status();
}

Status GzipDecoder::Finish() const {
  if (failed_) return Status::Error("gzip decoding already failed");
  // Not even a header: a connection closed before the body also looks like this.
  if (!received_) return Status::Error("gzip body is empty, which is no gzip stream");
  if (!at_end_) {
    return Status::Error("gzip body cut short: the stream ends inside a member");
  }
  return Status();
}

}  // namespace plek::http
