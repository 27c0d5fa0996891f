// Decoding for the fuzz targets: every decode runs on the decoder's shortcuts at the block width
// in use and on its plain rules alone byte by byte, and the two must agree. A target picks the
// width per input (PickBlockWidth), so the shortcuts and each block reader (white space, string
// stops, skipped containers) meet the byte loops of the plain way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/block_width.h"
#include "json/decode.h"
#include "json/decode_inl.h"

#include "fuzz_check.h"

// Sets the block width for the input from its last byte (the widest this CPU runs standing in
// for one it lacks), so each width gets its share of inputs.
inline void PickBlockWidth(const uint8_t* data, size_t size) {
  plek::json::internal::SetBlockWidthForTesting(
      static_cast<plek::json::internal::BlockWidth>(size > 0 ? data[size - 1] % 3 : 0));
}

// Decodes `text` into `*record` both ways, checks that the record and every field of the status
// agree, and returns the status.
template <class R>
plek::json::DecodeStatus DecodeBothWays(std::string_view text, R* record,
                                        std::uint64_t max_list_bytes = plek::json::kMaxListBytes) {
  using plek::json::internal::BlockWidth;
  R plain = *record;
  const BlockWidth width = plek::json::internal::BlockWidthInUse();
  plek::json::internal::SetBlockWidthForTesting(BlockWidth::kScalar);
  plek::json::internal::SetDecodeFastPathsForTesting(false);
  const plek::json::DecodeStatus plain_status = plek::json::Decode(text, &plain, max_list_bytes);
  plek::json::internal::SetBlockWidthForTesting(width);
  plek::json::internal::SetDecodeFastPathsForTesting(true);
  const plek::json::DecodeStatus status = plek::json::Decode(text, record, max_list_bytes);
  CHECK(status == plain_status);
  CHECK(*record == plain);
  return status;
}
