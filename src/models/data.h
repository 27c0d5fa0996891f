// Data sources of the catalog: what a workflow reads, and where and how it is reached.
//
// Records are plain values with no thread rules of their own. Each record's JSON form is its field
// table (JsonFields, found by argument-dependent lookup), read and written by json::Decode and
// json::Encode.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/decode.h"

namespace plek::models {

// The descriptive part of a data source; a workflow's component object overlays it.
struct DataNEWModel {
  // Name of the data.
  std::string Name;
  std::string Description;
  std::string ShortDescription;
  std::string Logo;
  std::string Dtype;
  // Type of data, e.g. "file".
  std::string Type;
  // Base64 text, kept encoded.
  std::string Example;
  std::vector<std::string> Protocol;
  std::string Location;

  bool operator==(const DataNEWModel&) const = default;
};

constexpr auto JsonFields(const DataNEWModel*) {
  using R = DataNEWModel;
  return std::tuple{json::Field{"name", &R::Name, json::kOmitEmpty},
                    json::Field{"description", &R::Description},
                    json::Field{"short_description", &R::ShortDescription},
                    json::Field{"logo", &R::Logo},
                    json::Field{"dtype", &R::Dtype},
                    json::Field{"type", &R::Type, json::kOmitEmpty},
                    json::Field{"example", &R::Example},
                    json::Field{"protocol", &R::Protocol},
                    json::Field{"location", &R::Location}};
}

// A data source as the catalog answers it: its identifier beside the descriptive members, in one
// JSON object.
struct DataModel {
  std::string ID;
  DataNEWModel NEW;

  bool operator==(const DataModel&) const = default;
};

constexpr auto JsonFields(const DataModel*) {
  return std::tuple{json::Field{"ID", &DataModel::ID}, json::Flat{&DataModel::NEW}};
}

}  // namespace plek::models

// Instantiated once, in data.cpp.
namespace plek::json {
extern template DecodeStatus Decode(std::string_view, models::DataModel*, std::uint64_t);
extern template DecodeStatus Decode(std::string_view, models::DataNEWModel*, std::uint64_t);
extern template std::string Encode(const models::DataModel&);
extern template std::string Encode(const models::DataNEWModel&);
}  // namespace plek::json
