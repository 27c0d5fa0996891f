#include "models/data.h"

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::DataModel*);
template DecodeStatus Decode(std::string_view, models::DataNEWModel*);
template std::string Encode(const models::DataModel&);
template std::string Encode(const models::DataNEWModel&);
}  // namespace plek::json
