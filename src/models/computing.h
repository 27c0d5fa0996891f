// Computing units of the catalog: the program a workflow step runs and what it needs to run.
//
// Records are plain values with no thread rules of their own. Each record's JSON form is its field
// table (JsonFields, found by argument-dependent lookup), read and written by json::Decode and
// json::Encode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/decode.h"

namespace plek::models {

// What a computing unit asks of the machine that runs it.
struct ExecutionRequirementsModel {
  uint32_t CPUs = 0;
  // Amount of GPUs needed.
  uint32_t GPUs = 0;
  // Megabytes.
  uint32_t RAM = 0;
  bool Parallel = false;
  uint32_t ScalingModel = 0;
  std::string DiskIO;

  bool operator==(const ExecutionRequirementsModel&) const = default;
};

constexpr auto JsonFields(const ExecutionRequirementsModel*) {
  using R = ExecutionRequirementsModel;
  return std::tuple{json::Field{"cpus", &R::CPUs},
                    json::Field{"gpus", &R::GPUs},
                    json::Field{"ram", &R::RAM},
                    json::Field{"parallel", &R::Parallel},
                    json::Field{"scaling_model", &R::ScalingModel},
                    json::Field{"disk_io", &R::DiskIO}};
}

// The descriptive part of a computing unit; a workflow's component object overlays it.
struct ComputingNEWModel {
  // Name of the computing.
  std::string Name;
  std::string Description;
  std::string ShortDescription;
  std::string Logo;
  std::string Type;
  std::string Owner;
  std::string License;
  uint32_t Price = 0;
  ExecutionRequirementsModel ExecutionRequirements;
  std::vector<std::string> Dinputs;
  std::vector<std::string> Doutputs;
  std::string Image;
  std::string Command;
  std::vector<std::string> Arguments;
  std::vector<std::string> Environment;
  std::vector<std::string> Ports;

  bool operator==(const ComputingNEWModel&) const = default;
};

constexpr auto JsonFields(const ComputingNEWModel*) {
  using R = ComputingNEWModel;
  constexpr unsigned kOmit = json::kOmitEmpty;
  return std::tuple{json::Field{"name", &R::Name, kOmit},
                    json::Field{"description", &R::Description, kOmit},
                    json::Field{"short_description", &R::ShortDescription, kOmit},
                    json::Field{"logo", &R::Logo, kOmit},
                    json::Field{"type", &R::Type, kOmit},
                    json::Field{"owner", &R::Owner, kOmit},
                    json::Field{"license", &R::License, kOmit},
                    json::Field{"price", &R::Price, kOmit},
                    json::Field{"execution_requirements", &R::ExecutionRequirements, kOmit},
                    json::Field{"dinputs", &R::Dinputs, kOmit},
                    json::Field{"doutputs", &R::Doutputs, kOmit},
                    json::Field{"image", &R::Image, kOmit},
                    json::Field{"command", &R::Command, kOmit},
                    json::Field{"arguments", &R::Arguments, kOmit},
                    json::Field{"environment", &R::Environment, kOmit},
                    json::Field{"ports", &R::Ports, kOmit}};
}

// A computing unit as the catalog answers it: its identifier beside the descriptive members, in
// one JSON object.
struct ComputingModel {
  // The catalog's identifier, e.g. "5099803df3f4948bd2f98391"; the workflow loader replaces it with
  // the component's key.
  std::string ID;
  ComputingNEWModel NEW;

  bool operator==(const ComputingModel&) const = default;
};

constexpr auto JsonFields(const ComputingModel*) {
  return std::tuple{json::Field{"ID", &ComputingModel::ID}, json::Flat{&ComputingModel::NEW}};
}

}  // namespace plek::models

// Instantiated once, in computing.cpp.
namespace plek::json {
extern template DecodeStatus Decode(std::string_view, models::ComputingModel*, std::uint64_t);
extern template DecodeStatus Decode(std::string_view, models::ComputingNEWModel*, std::uint64_t);
extern template std::string Encode(const models::ComputingModel&);
extern template std::string Encode(const models::ComputingNEWModel&);
}  // namespace plek::json
