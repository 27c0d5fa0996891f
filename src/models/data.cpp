/*
 * Holds the compiled JSON code of both data records.
 */
#include "models/data.h"

#include "json/decode_inl.h"

namespace plek::json {
// Each extern declaration in the header needs its match here, or callers fail to link.
template DecodeStatus Decode(std::string_view, models::DataModel*, std::uint64_t);
template DecodeStatus Decode(std::string_view, models::DataNEWModel*, std::uint64_t);
template std::string Encode(const models::DataModel&);
template std::string Encode(const models::DataNEWModel&);
}  // namespace plek::json
