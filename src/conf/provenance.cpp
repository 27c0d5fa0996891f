#include "conf/provenance.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"

namespace plek::conf {
namespace {

constexpr std::string_view kEnvironmentOrigin = "environment";
// Any name that starts so looks meant for the configuration, whatever its case.
constexpr std::string_view kVariableStem = "PLEKSCHEDULER";
// How many slips of the keyboard a name may be off the one it was meant to be.
constexpr size_t kMaxSlips = 2;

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

// Folded for comparison: lower case, "-" and "_" alike.
std::string Folded(std::string_view name) {
  std::string out = AsciiLower(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The one rule for "did you mean", for file members and variable names alike: once folded, at
// most kMaxSlips edits apart, an edit being a byte added, dropped or changed, or two neighbours
// swapped (optimal string alignment distance).
bool LooksMeantFor(std::string_view typed, std::string_view name) {
  const std::string a = Folded(typed);
  const std::string b = Folded(name);
  const size_t longer = std::max(a.size(), b.size());
  if (longer - std::min(a.size(), b.size()) > kMaxSlips) return false;
  // Three rows of the distance table: two back (for a swap), the previous and this one.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()] <= kMaxSlips;
}

// The key `name` was probably meant for; nullptr when none is near.
const KeySpec* MeantKey(std::span<const KeySpec> keys, std::string_view name) {
  for (const KeySpec& k : keys) {
    if (LooksMeantFor(name, k.key)) return &k;
  }
  return nullptr;
}

// The key whose variable `name` was probably meant to be; nullptr when none is near.
const KeySpec* MeantVariable(std::span<const KeySpec> keys, std::string_view name) {
  for (const KeySpec& k : keys) {
    if (LooksMeantFor(name, k.variable)) return &k;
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
    if (!why.empty()) {
      warnings->push_back("configuration file " + file.path + " found but ignored: " + why);
    }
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

bool InEnvironment(const std::vector<std::string>& environment, std::string_view variable) {
  return std::any_of(environment.begin(), environment.end(),
                     [variable](const std::string& e) { return VariableName(e) == variable; });
}

void EnvironmentWarnings(std::span<const KeySpec> keys, const std::vector<std::string>& environment,
                         std::string_view full_prefix, std::vector<std::string>* warnings) {
  for (const std::string& entry : environment) {
    const std::string_view name = VariableName(entry);
    if (name.starts_with(full_prefix) &&
        FindKey(keys, AsciiLower(name.substr(full_prefix.size()))) != nullptr) {
      continue;
    }
    const KeySpec* meant = MeantVariable(keys, name);
    const bool stem = AsciiLower(name.substr(0, kVariableStem.size())) == AsciiLower(kVariableStem);
    if (!stem && meant == nullptr) continue;
    std::string line = "environment variable " + std::string(name) + " sets no key";
    // A variable that is set already needs no pointing at.
    if (meant != nullptr && !InEnvironment(environment, meant->variable)) {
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
      o.origin = std::string(kDefaultOrigin);
      continue;
    }
    o.value = value->text;
    o.origin = origins[deciding];
    if (o.origin == kEnvironmentOrigin) {
      // Appended in two steps: g++ 12 reports " " + a temporary as an overlap it cannot have.
      o.origin += ' ';
      o.origin += SettingVariable(environment, full_prefix, k.key);
    }
  }
  EnvironmentWarnings(keys, environment, full_prefix, &p.warnings);
  return p;
}

}  // namespace plek::conf
