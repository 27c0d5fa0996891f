// Datacenters of the catalog: where workflow steps run, with their hosts and hardware.
//
// Records are plain values with no thread rules of their own; the counts only read. Each record's
// JSON form is its field table (JsonFields, found by argument-dependent lookup), read and written
// by json::Decode and json::Encode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/decode.h"

namespace plek::models {

struct DatacenterCpuModel {
  // Number of CPU cores.
  uint32_t Cores = 0;
  std::string Architecture;
  bool Shared = false;
  uint32_t MinimumMemory = 0;
  std::string Platform;

  bool operator==(const DatacenterCpuModel&) const = default;
};

constexpr auto JsonFields(const DatacenterCpuModel*) {
  using R = DatacenterCpuModel;
  return std::tuple{json::Field{"cores", &R::Cores}, json::Field{"architecture", &R::Architecture},
                    json::Field{"shared", &R::Shared},
                    json::Field{"minimum_memory", &R::MinimumMemory},
                    json::Field{"platform", &R::Platform}};
}

struct DatacenterMemoryModel {
  // Megabytes.
  uint32_t Size = 0;
  // Error-correcting memory.
  bool Ecc = false;

  bool operator==(const DatacenterMemoryModel&) const = default;
};

constexpr auto JsonFields(const DatacenterMemoryModel*) {
  using R = DatacenterMemoryModel;
  return std::tuple{json::Field{"size", &R::Size}, json::Field{"ecc", &R::Ecc}};
}

// One GPU of a datacenter.
struct DatacenterGpuModel {
  uint32_t CudaCores = 0;
  std::string Model;
  // Megabytes.
  uint32_t Memory = 0;
  uint32_t TensorCores = 0;

  bool operator==(const DatacenterGpuModel&) const = default;
};

constexpr auto JsonFields(const DatacenterGpuModel*) {
  using R = DatacenterGpuModel;
  return std::tuple{json::Field{"cuda_cores", &R::CudaCores}, json::Field{"model", &R::Model},
                    json::Field{"memory", &R::Memory},
                    json::Field{"tensor_cores", &R::TensorCores}};
}

// The descriptive part of a datacenter; a workflow's component object overlays it.
struct DatacenterNEWModel {
  std::string Name;
  std::string Type;
  // The datacenter's identifier.
  std::string Acronym;
  // Each entry "host:port".
  std::vector<std::string> Hosts;
  std::string Description;
  std::string ShortDescription;
  std::string Logo;
  DatacenterCpuModel CPU;
  DatacenterMemoryModel RAM;
  // One entry per GPU.
  std::vector<DatacenterGpuModel> GPU;
  std::string Owner;
  // Signed, unlike the storage record's.
  int32_t BookingPrice = 0;

  bool operator==(const DatacenterNEWModel&) const = default;
};

constexpr auto JsonFields(const DatacenterNEWModel*) {
  using R = DatacenterNEWModel;
  return std::tuple{json::Field{"name", &R::Name},
                    json::Field{"type", &R::Type, json::kOmitEmpty},
                    json::Field{"acronym", &R::Acronym},
                    json::Field{"hosts", &R::Hosts},
                    json::Field{"description", &R::Description},
                    json::Field{"short_description", &R::ShortDescription},
                    json::Field{"logo", &R::Logo},
                    json::Field{"cpu", &R::CPU},
                    json::Field{"ram", &R::RAM},
                    json::Field{"gpu", &R::GPU},
                    json::Field{"owner", &R::Owner},
                    json::Field{"bookingPrice", &R::BookingPrice}};
}

// A datacenter as the catalog answers it: its identifier beside the descriptive members, in one
// JSON object.
struct DatacenterModel {
  std::string ID;
  DatacenterNEWModel NEW;

  // CPU.Cores as given.
  uint32_t GetTotalCPUs() const;
  // The number of GPU entries, whatever they hold.
  uint32_t GetTotalGPUs() const;
  // RAM.Size as given, in megabytes.
  uint32_t GetTotalRAM() const;

  bool operator==(const DatacenterModel&) const = default;
};

constexpr auto JsonFields(const DatacenterModel*) {
  return std::tuple{json::Field{"ID", &DatacenterModel::ID}, json::Flat{&DatacenterModel::NEW}};
}

}  // namespace plek::models

// Instantiated once, in datacenter.cpp.
namespace plek::json {
extern template DecodeStatus Decode(std::string_view, models::DatacenterModel*, std::uint64_t);
extern template DecodeStatus Decode(std::string_view, models::DatacenterNEWModel*, std::uint64_t);
extern template std::string Encode(const models::DatacenterModel&);
extern template std::string Encode(const models::DatacenterNEWModel&);
}  // namespace plek::json
