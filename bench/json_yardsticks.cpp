/*
 * Decodes the same JSON through simdjson and RapidJSON. For a record, the library parses the text
 * into a DOM, SimdValue or RapidValue wraps the root, and the Fill templates walk it, so both
 * libraries share one set of matching and conversion rules. A member of the wrong type is passed
 * over and its field keeps the earlier value. The workspace map takes another path: it goes once
 * through the body with simdjson's on-demand parser and copies out the text of each workflow.
 */
#include "bench/json_yardsticks.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <limits>

namespace plek::bench {
namespace {

using models::ComputingModel;
using models::ExecutionRequirementsModel;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The index of `key` among `names`: exactly, else without regard to case; -1 for none.
template <size_t N>
int Match(std::string_view key, const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  // A second pass, so that an exact match anywhere in the list wins over one that differs in case.
  // The key "id" fails the first pass and gives 0 for "ID" here.
  for (size_t i = 0; i < N; ++i) {
    if (EqualsIgnoreCase(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// The positions in this table and the next are the case labels in FillRequirements and FillRecord,
// so table and switch must change together. "gpus" is 1 and fills GPUs.
constexpr std::string_view kRequirementNames[] = {"cpus",     "gpus",          "ram",
                                                  "parallel", "scaling_model", "disk_io"};
constexpr std::string_view kRecordNames[] = {"ID",          "name",
                                             "description", "short_description",
                                             "logo",        "type",
                                             "owner",       "license",
                                             "price",       "execution_requirements",
                                             "dinputs",     "doutputs",
                                             "image",       "command",
                                             "arguments",   "environment",
                                             "ports"};

// The one fill, over either library's values. `V` offers the calls used below.
template <class V>
void FillString(const V& value, std::string* out) {
  std::string_view text;
  // Copies, because the view points into memory that the parser or document owns.
  if (value.String(&text)) out->assign(text);
}

template <class V>
void FillUint(const V& value, uint32_t* out) {
  uint64_t n = 0;
  // A number above 4294967295 leaves the field as it was instead of wrapping, as does a negative
  // one or one with a fraction.
  if (value.Uint(&n) && n <= std::numeric_limits<uint32_t>::max()) *out = static_cast<uint32_t>(n);
}

template <class V>
void FillStrings(const V& value, std::vector<std::string>* out) {
  if (!value.IsArray()) return;
  // Cleared only once the value is known to be an array, so another type keeps the old list, and a
  // repeated member replaces the list instead of adding to it. Elements that are not strings are
  // skipped: ["a", 3, "b"] gives two entries.
  out->clear();
  value.ForEachElement([out](const V& element) {
    std::string_view text;
    if (element.String(&text)) out->emplace_back(text);
  });
}

template <class V>
void FillRequirements(const V& value, ExecutionRequirementsModel* r) {
  value.ForEachMember([r](std::string_view key, const V& v) {
    switch (Match(key, kRequirementNames)) {
      case 0:
        FillUint(v, &r->CPUs);
        break;
      case 1:
        FillUint(v, &r->GPUs);
        break;
      case 2:
        FillUint(v, &r->RAM);
        break;
      case 3:
        // The result can be dropped because Bool writes only on success, so a value of another
        // type leaves Parallel as it was.
        v.Bool(&r->Parallel);
        break;
      case 4:
        FillUint(v, &r->ScalingModel);
        break;
      case 5:
        FillString(v, &r->DiskIO);
        break;
      default:
        break;
    }
  });
}

template <class V>
void FillRecord(const V& value, ComputingModel* c) {
  auto& n = c->NEW;
  value.ForEachMember([&](std::string_view key, const V& v) {
    switch (Match(key, kRecordNames)) {
      case 0:
        FillString(v, &c->ID);
        break;
      case 1:
        FillString(v, &n.Name);
        break;
      case 2:
        FillString(v, &n.Description);
        break;
      case 3:
        FillString(v, &n.ShortDescription);
        break;
      case 4:
        FillString(v, &n.Logo);
        break;
      case 5:
        FillString(v, &n.Type);
        break;
      case 6:
        FillString(v, &n.Owner);
        break;
      case 7:
        FillString(v, &n.License);
        break;
      case 8:
        FillUint(v, &n.Price);
        break;
      case 9:
        FillRequirements(v, &n.ExecutionRequirements);
        break;
      case 10:
        FillStrings(v, &n.Dinputs);
        break;
      case 11:
        FillStrings(v, &n.Doutputs);
        break;
      case 12:
        FillString(v, &n.Image);
        break;
      case 13:
        FillString(v, &n.Command);
        break;
      case 14:
        FillStrings(v, &n.Arguments);
        break;
      case 15:
        FillStrings(v, &n.Environment);
        break;
      case 16:
        FillStrings(v, &n.Ports);
        break;
      default:
        break;
    }
  });
}

// simdjson's DOM element, in the shape FillRecord asks for.
struct SimdValue {
  // A light handle into the document that the parser owns, good only until that parser parses
  // again or is destroyed.
  simdjson::dom::element e;

  bool String(std::string_view* out) const { return e.get_string().get(*out) == simdjson::SUCCESS; }
  bool Uint(uint64_t* out) const { return e.get_uint64().get(*out) == simdjson::SUCCESS; }
  bool Bool(bool* out) const {
    bool b = false;
    if (e.get_bool().get(b) != simdjson::SUCCESS) return false;
    *out = b;
    return true;
  }
  bool IsArray() const { return e.is_array(); }
  template <class F>
  void ForEachElement(F&& f) const {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS) return;
    for (simdjson::dom::element x : array) f(SimdValue{x});
  }
  template <class F>
  void ForEachMember(F&& f) const {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS) return;
    for (const auto field : object) f(field.key, SimdValue{field.value});
  }
};

// RapidJSON's value, in the same shape.
struct RapidValue {
  // Not owned; the Document in RapidJsonDecode outlives the wrappers made from it.
  const rapidjson::Value* v;

  bool String(std::string_view* out) const {
    // RapidJSON's getters require the matching type, so the check comes first. Taking the stored
    // length keeps a string with a null character whole.
    if (!v->IsString()) return false;
    *out = std::string_view(v->GetString(), v->GetStringLength());
    return true;
  }
  bool Uint(uint64_t* out) const {
    if (!v->IsUint64()) return false;
    *out = v->GetUint64();
    return true;
  }
  bool Bool(bool* out) const {
    if (!v->IsBool()) return false;
    *out = v->GetBool();
    return true;
  }
  bool IsArray() const { return v->IsArray(); }
  template <class F>
  void ForEachElement(F&& f) const {
    for (const rapidjson::Value& x : v->GetArray()) f(RapidValue{&x});
  }
  template <class F>
  void ForEachMember(F&& f) const {
    if (!v->IsObject()) return;
    for (const auto& m : v->GetObject()) {
      f(std::string_view(m.name.GetString(), m.name.GetStringLength()), RapidValue{&m.value});
    }
  }
};

}  // namespace

bool SimdjsonRecord::Decode(const simdjson::padded_string& text, models::ComputingModel* record) {
  simdjson::dom::element root;
  // parser_ keeps its buffers between calls, so later parses can reuse them. That is possible
  // because the Fill functions copy what they take. A parse error leaves the record untouched.
  if (parser_.parse(text).get(root) != simdjson::SUCCESS) return false;
  FillRecord(SimdValue{root}, record);
  return true;
}

bool RapidJsonDecode(std::string_view text, models::ComputingModel* record) {
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  if (d.HasParseError()) return false;
  FillRecord(RapidValue{&d}, record);
  return true;
}

bool SimdjsonWorkspaceMap::Build(std::string* body,
                                 std::unordered_map<std::string, std::string>* map) {
  // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so that much capacity
  // must lie behind it. Growing can move the body, so it happens before the parser takes pointers
  // into it.
  if (body->capacity() - body->size() < simdjson::SIMDJSON_PADDING) {
    body->reserve(body->size() + simdjson::SIMDJSON_PADDING);
  }
  simdjson::ondemand::document doc;
  if (parser_.iterate(body->data(), body->size(), body->capacity()).get(doc) != simdjson::SUCCESS) {
    return false;
  }
  simdjson::ondemand::object workflows;
  if (doc["Workflows"].get_object().get(workflows) != simdjson::SUCCESS) return false;
  for (auto field : workflows) {
    std::string_view key;
    simdjson::ondemand::value value;
    // On-demand parsing moves forward through the text, so the key is taken before the value. An
    // error found here or later returns false with the earlier entries already in the map.
    if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
        field.value().get(value) != simdjson::SUCCESS) {
      return false;
    }
    std::string name(key);
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    std::string_view text;
    simdjson::error_code error = simdjson::SUCCESS;
    switch (type) {
      case simdjson::ondemand::json_type::string:
        // Unescaped, so a workflow given as a JSON string yields the text it holds, without the
        // outer quotes.
        error = value.get_string().get(text);
        break;
      case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object o;
        error = value.get_object().get(o);
        // The object's bytes as they stand in the body, inner white space included; nothing is
        // written out anew.
        if (!error) error = o.raw_json().get(text);
        break;
      }
      case simdjson::ondemand::json_type::array: {
        simdjson::ondemand::array a;
        error = value.get_array().get(a);
        if (!error) error = a.raw_json().get(text);
        break;
      }
      default:
        text = value.raw_json_token();
        break;
    }
    if (error != simdjson::SUCCESS) return false;
    // simdjson's raw text of a value may run on over the white space after it.
    if (type != simdjson::ondemand::json_type::string) {
      // Strings skip this step because white space at their end is part of the value. A number
      // read as "3" and a newline becomes "3".
      while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                               text.back() == '\t')) {
        text.remove_suffix(1);
      }
    }
    // A repeated name keeps its last text. The text is copied because it points into the body or
    // the parser's buffer, which the map may outlive.
    map->insert_or_assign(std::move(name), std::string(text));
  }
  return true;
}

}  // namespace plek::bench
