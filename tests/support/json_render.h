// A compact rendering of a JSON tree, for tests that compare trees as text: objects as
// {name:value,...} with members in stored order, arrays as [value,...], text in double quotes as
// decoded (no escapes), numbers by their raw text, the rest by their JSON spelling.
//
// Numbers stay as written so that a case sees what the reader kept, not a reformatting of it;
// text is quoted so that the number 12 and the text "12" read apart.
#pragma once

#include <string>

#include "json/tree.h"

namespace plek::testing {

// `v` rendered as above.
inline std::string Render(const json::Value& v) {
  using Type = json::Value::Type;
  switch (v.type) {
    case Type::kNull:
      return "null";
    case Type::kFalse:
      return "false";
    case Type::kTrue:
      return "true";
    case Type::kNumber:
      return v.text;
    case Type::kString:
      return "\"" + v.text + "\"";
    case Type::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < v.elements.size(); ++i) {
        if (i) out += ',';
        out += Render(v.elements[i]);
      }
      return out + "]";
    }
    case Type::kObject: {
      std::string out = "{";
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        out.append(v.members[i].first).append(":").append(Render(v.members[i].second));
      }
      return out + "}";
    }
  }
  return "?";
}

}  // namespace plek::testing
