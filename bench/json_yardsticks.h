// What the JSON rows of the benchmark table measure our code against: simdjson and RapidJSON
// doing the same work, so that the comparison is of equals.
//
//  - a computing record decoded into `models::ComputingModel`: a DOM parse, then the members
//    matched by name (exactly, then without regard to ASCII case) and the fields of the right
//    type filled, unknown members skipped;
//  - the workspace list's name-to-text map built from a list body: each workflow's text is a
//    string's value, or the raw text of any other value.
//
// Each yardstick keeps its parser between calls, as its library intends. Not thread-safe; one
// thread per object.
#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "models/computing.h"

namespace plek::bench {

class SimdjsonRecord {
 public:
  // Parses `text` (with its padding) and fills `*record`; false on a syntax error.
  bool Decode(const simdjson::padded_string& text, models::ComputingModel* record);

 private:
  simdjson::dom::parser parser_;
};

// Parses `text` with RapidJSON's DOM and fills `*record`; false on a syntax error.
bool RapidJsonDecode(std::string_view text, models::ComputingModel* record);

class SimdjsonWorkspaceMap {
 public:
  // Builds the map from the list body `*body`, growing its capacity by simdjson's padding when it
  // has not that much to spare (that copy counts as simdjson's work). False on a syntax error.
  bool Build(std::string* body, std::unordered_map<std::string, std::string>* map);

 private:
  simdjson::ondemand::parser parser_;
};

}  // namespace plek::bench
