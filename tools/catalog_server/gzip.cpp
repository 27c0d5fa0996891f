/*
 * Compresses a whole buffer with a single deflate call, into a string sized beforehand for the
 * worst case and then cut to the bytes produced.
 */
#include "catalog_server/gzip.h"

#include <zlib.h>

#include <memory>

namespace plek::catalog_server {
namespace {

struct DeflateEnd {
  void operator()(z_stream* stream) const noexcept { deflateEnd(stream); }
};

}  // namespace

Status Gzip(std::string_view data, std::string* out) {
  z_stream stream{};
  // 16 over the window bits asks for the gzip wrapper instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return Status::Error("cannot start gzip compression");
  }
  // Taken only once deflateInit2 has succeeded, so that deflateEnd releases zlib's state on both
  // returns below; the z_stream itself lives on the stack and is not deleted.
  std::unique_ptr<z_stream, DeflateEnd> owner(&stream);
  // The bound depends on the settings made above, so it must come after deflateInit2.
  out->assign(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out->data());
  stream.avail_out = static_cast<uInt>(out->size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return Status::Error("gzip compression failed");
  out->resize(stream.total_out);
  return Status();
}

}  // namespace plek::catalog_server
