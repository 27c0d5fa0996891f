// Storage of the catalog: where a workflow keeps its results, and the datacenter that holds it.
//
// Records are plain values with no thread rules of their own. AddUserInput writes to standard
// output and to the records' default logger, each write whole, so it may run beside other logging
// threads; two threads must not change the same record at once. Each record's JSON form is its
// field table (JsonFields, found by argument-dependent lookup), read and written by json::Decode
// and json::Encode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "json/decode.h"
#include "json/tree.h"

namespace plek::models {

// The descriptive part of a storage; a workflow's component object overlays it.
struct StorageNEWModel {
  std::string Name;
  std::string Description;
  std::string ShortDescription;
  std::string Logo;
  std::string Type;
  // Identifier of the datacenter that holds the storage.
  std::string DCacronym;
  std::string URL;
  uint32_t Size = 0;
  bool Encryption = false;
  std::string Redundancy;
  std::string Throughput;
  // Unsigned, unlike the datacenter record's.
  uint32_t BookingPrice = 0;

  bool operator==(const StorageNEWModel&) const = default;
};

constexpr auto JsonFields(const StorageNEWModel*) {
  using R = StorageNEWModel;
  return std::tuple{json::Field{"name", &R::Name},
                    json::Field{"description", &R::Description},
                    json::Field{"short_description", &R::ShortDescription},
                    json::Field{"logo", &R::Logo},
                    json::Field{"type", &R::Type, json::kOmitEmpty},
                    json::Field{"DCacronym", &R::DCacronym},
                    json::Field{"URL", &R::URL},
                    json::Field{"size", &R::Size},
                    json::Field{"encryption", &R::Encryption},
                    json::Field{"redundancy", &R::Redundancy},
                    json::Field{"throughput", &R::Throughput},
                    json::Field{"bookingPrice", &R::BookingPrice}};
}

// A storage as the catalog answers it: its identifier beside the descriptive members, in one JSON
// object.
struct StorageModel {
  std::string ID;
  StorageNEWModel NEW;

  // Applies values that a user gives for this storage. A key equal to "URL" in any letter case
  // sets NEW.URL when its value is a string and is otherwise ignored. Any other key is refused:
  // "<key> is not an attribute of storage componants" goes to standard output, with no line break,
  // followed by one alert entry on logging::RecordsLog(). Nothing else changes.
  void AddUserInput(const std::map<std::string, json::Value>& inputs);

  bool operator==(const StorageModel&) const = default;
};

constexpr auto JsonFields(const StorageModel*) {
  return std::tuple{json::Field{"ID", &StorageModel::ID}, json::Flat{&StorageModel::NEW}};
}

}  // namespace plek::models

// Instantiated once, in storage.cpp.
namespace plek::json {
extern template DecodeStatus Decode(std::string_view, models::StorageModel*, std::uint64_t);
extern template DecodeStatus Decode(std::string_view, models::StorageNEWModel*, std::uint64_t);
extern template std::string Encode(const models::StorageModel&);
extern template std::string Encode(const models::StorageNEWModel&);
}  // namespace plek::json
