/*
 * Compiles the JSON decoding and encoding of both computing records here, so that files including
 * the header only link to it.
 */
#include "models/computing.h"

#include "json/decode_inl.h"

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::ComputingModel*, std::uint64_t);
template DecodeStatus Decode(std::string_view, models::ComputingNEWModel*, std::uint64_t);
template std::string Encode(const models::ComputingModel&);
template std::string Encode(const models::ComputingNEWModel&);
}  // namespace plek::json
