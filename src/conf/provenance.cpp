#include "conf/provenance.h"

#include <algorithm>

#include "base/ascii.h"

namespace plek::conf {
namespace {

constexpr std::string_view kEnvironmentOrigin = "environment";
// Any name that starts so looks meant for the configuration, whatever its case.
constexpr std::string_view kVariableStem = "PLEKSCHEDULER";

std::string Quoted(std::string_view text) {
  // Appended rather than concatenated: g++ 12 takes a literal + temporary for an overlap.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// The system's reason in the middle of a sentence: "Permission denied" -> "permission denied".
std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string WhyIgnored(const FileProblem& p) {
  switch (p.failure) {
    case FileFailure::kNone:
    case FileFailure::kMissing:
      return "";
    case FileFailure::kUnreadable:
      return "unreadable: " + Lowered(p.detail);
    case FileFailure::kNotRegular:
      return "not a regular file";
    case FileFailure::kEmpty:
      return "empty";
    case FileFailure::kMalformed:
      return p.detail;
    case FileFailure::kTooLarge:
      return "over " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    case FileFailure::kNotObject:
      return "not an object but " + p.detail;
  }
  return "";
}

// A name reduced to what a slip of the keyboard leaves alone: lower case, no "-" or "_".
std::string Skeleton(std::string_view name) {
  std::string out = AsciiLower(name);
  out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '-' || c == '_'; }),
            out.end());
  return out;
}

// The key `name` was probably meant for; nullptr when none is near.
const KeySpec* MeantKey(std::span<const KeySpec> keys, std::string_view name) {
  const std::string skeleton = Skeleton(name);
  for (const KeySpec& k : keys) {
    if (Skeleton(k.key) == skeleton) return &k;
  }
  return nullptr;
}

const KeySpec* FindKey(std::span<const KeySpec> keys, std::string_view name) {
  for (const KeySpec& k : keys) {
    if (k.key == name) return &k;
  }
  return nullptr;
}

std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The variable that sets `key` itself (the last of them, as the layer merges them), or empty.
std::string SettingVariable(const std::vector<std::string>& environment,
                            std::string_view full_prefix, std::string_view key) {
  std::string found;
  for (const std::string& entry : environment) {
    const std::string_view name = VariableName(entry);
    if (name.starts_with(full_prefix) && AsciiLower(name.substr(full_prefix.size())) == key) {
      found = std::string(name);
    }
  }
  return found;
}

void FileWarnings(std::span<const KeySpec> keys, const FileFinding& file,
                  std::vector<std::string>* warnings) {
  if (file.layer == nullptr) {
    const std::string why = WhyIgnored(file.problem);
    if (!why.empty()) warnings->push_back("configuration file " + file.path + " ignored: " + why);
    return;
  }
  for (const auto& [name, value] : file.layer->members) {
    if (FindKey(keys, name) != nullptr) continue;
    std::string line = "file " + file.path + ": member " + Quoted(name) + " names no key";
    if (const KeySpec* meant = MeantKey(keys, name))
      line += "; did you mean " + Quoted(meant->key) + "?";
    warnings->push_back(line);
  }
}

void EnvironmentWarnings(std::span<const KeySpec> keys, const std::vector<std::string>& environment,
                         std::string_view full_prefix, std::vector<std::string>* warnings) {
  for (const std::string& entry : environment) {
    const std::string_view name = VariableName(entry);
    if (AsciiLower(name.substr(0, kVariableStem.size())) != AsciiLower(kVariableStem)) continue;
    if (name.starts_with(full_prefix) &&
        FindKey(keys, AsciiLower(name.substr(full_prefix.size()))) != nullptr) {
      continue;
    }
    std::string line = "environment variable " + std::string(name) + " sets no key";
    if (const KeySpec* meant = MeantKey(keys, name.substr(kVariableStem.size()))) {
      line += "; for " + Quoted(meant->key) + " name it " + std::string(meant->variable);
    }
    warnings->push_back(line);
  }
}

}  // namespace

Provenance Account(std::span<const KeySpec> keys, std::span<const FileFinding> files,
                   std::span<const json::Value> layers, std::span<const std::string> origins,
                   const std::vector<std::string>& environment, std::string_view full_prefix) {
  Provenance p;
  for (const FileFinding& file : files) FileWarnings(keys, file, &p.warnings);
  for (const KeySpec& k : keys) {
    KeyOrigin& o = p.keys.emplace_back();
    o.key = std::string(k.key);
    size_t deciding = 0;
    const json::Value* value = DecidingValue(layers, k.key, &deciding);
    // A value that is not a text is passed over wherever it is, but only the deciding one costs
    // the key its setting.
    for (size_t i = 0; i < layers.size(); ++i) {
      const json::Value* v = layers[i].Find(k.key);
      if (v == nullptr || v->type == json::Value::Type::kString) continue;
      std::string line =
          origins[i] + ": " + Quoted(k.key) + " is " + KindName(v->type) + ", not a text";
      line += v == value ? "; its default " + Quoted(k.default_text) + " is used" : "; ignored";
      p.warnings.push_back(line);
    }
    if (value == nullptr || value->type != json::Value::Type::kString) {
      o.value = std::string(k.default_text);
      o.origin = "default";
      continue;
    }
    o.value = value->text;
    o.origin = origins[deciding];
    if (o.origin == kEnvironmentOrigin) {
      o.origin += " " + SettingVariable(environment, full_prefix, k.key);
    }
  }
  EnvironmentWarnings(keys, environment, full_prefix, &p.warnings);
  return p;
}

}  // namespace plek::conf
