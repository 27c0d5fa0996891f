// Decoding for the fuzz targets: every decode runs on the decoder's shortcuts and on its plain
// rules alone, and the two must agree.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/decode.h"
#include "json/decode_inl.h"

#include "fuzz_check.h"

// Decodes `text` into `*record` both ways, checks that the record and every field of the status
// agree, and returns the status.
template <class R>
plek::json::DecodeStatus DecodeBothWays(std::string_view text, R* record,
                                        std::uint64_t max_list_bytes = plek::json::kMaxListBytes) {
  R plain = *record;
  plek::json::internal::SetDecodeFastPathsForTesting(false);
  const plek::json::DecodeStatus plain_status = plek::json::Decode(text, &plain, max_list_bytes);
  plek::json::internal::SetDecodeFastPathsForTesting(true);
  const plek::json::DecodeStatus status = plek::json::Decode(text, record, max_list_bytes);
  CHECK(status == plain_status);
  CHECK(*record == plain);
  return status;
}
