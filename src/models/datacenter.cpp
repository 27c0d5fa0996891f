#include "models/datacenter.h"

#include "json/decode_inl.h"

namespace plek::models {

uint32_t DatacenterModel::GetTotalCPUs() const { return NEW.CPU.Cores; }

// A catalog list never comes near 2^32 entries; the cast only states the result type.
uint32_t DatacenterModel::GetTotalGPUs() const { return static_cast<uint32_t>(NEW.GPU.size()); }

uint32_t DatacenterModel::GetTotalRAM() const { return NEW.RAM.Size; }

}  // namespace plek::models

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::DatacenterModel*, std::uint64_t);
template DecodeStatus Decode(std::string_view, models::DatacenterNEWModel*, std::uint64_t);
template std::string Encode(const models::DatacenterModel&);
template std::string Encode(const models::DatacenterNEWModel&);
}  // namespace plek::json
