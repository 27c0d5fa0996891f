// Links between the components of a workflow, read from the workflow document.
//
// A plain value with no thread rules of its own. Its JSON form is its field table (JsonFields,
// found by argument-dependent lookup), read and written by json::Decode and json::Encode.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/decode.h"

namespace plek::models {

struct Link {
  // Key in the workflow of the source component.
  std::string Source;
  // Key in the workflow of the destination component.
  std::string Destination;
  // Whether one end is a datacenter.
  bool DCLink = false;

  bool operator==(const Link&) const = default;
};

constexpr auto JsonFields(const Link*) {
  return std::tuple{json::Field{"source", &Link::Source},
                    json::Field{"destination", &Link::Destination},
                    json::Field{"dcLink", &Link::DCLink}};
}

}  // namespace plek::models

// Instantiated once, in links.cpp.
namespace plek::json {
extern template DecodeStatus Decode(std::string_view, models::Link*, std::uint64_t);
extern template std::string Encode(const models::Link&);
}  // namespace plek::json
