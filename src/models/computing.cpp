#include "models/computing.h"

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::ComputingModel*);
template DecodeStatus Decode(std::string_view, models::ComputingNEWModel*);
template std::string Encode(const models::ComputingModel&);
template std::string Encode(const models::ComputingNEWModel&);
}  // namespace plek::json
