/*
 * Compiles the JSON decoder and encoder of Link, which the header declares extern.
 */
#include "models/links.h"

#include "json/decode_inl.h"

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::Link*, std::uint64_t);
template std::string Encode(const models::Link&);
}  // namespace plek::json
