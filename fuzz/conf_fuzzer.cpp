// Fuzzes the configuration's file layer and environment naming rule with their invariants: a
// file layer is an object exactly when the first JSON value is an object or null, the end of the
// first value is found alike however the text arrives and the text up to it parses as the whole
// does, a layer of a few keys agrees with the whole layer on them, and the last variable of an
// environment is always found again at its path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "conf/first_value.h"
#include "conf/layers.h"
#include "fuzz_check.h"
#include "json/tree.h"

namespace {

using plek::AsciiLower;
using plek::json::Value;

// Names in every object are unique, free of ASCII upper case, and every leaf is text.
void CheckEnvironmentTree(const Value& object) {
  CHECK(object.type == Value::Type::kObject);
  std::set<std::string> names;
  for (const auto& [name, value] : object.members) {
    CHECK(names.insert(name).second);
    CHECK(AsciiLower(name) == name);
    if (value.type == Value::Type::kObject) {
      CheckEnvironmentTree(value);
    } else {
      CHECK(value.type == Value::Type::kString);
    }
  }
}

void FuzzEnvironment(std::string_view data) {
  constexpr std::string_view kPrefix = "PLEKSCHEDULER__";
  std::vector<std::string> environment;
  for (std::string_view line : SplitLines(data)) {
    // Half the entries get the prefix, so the rule's body is reached.
    std::string entry(line);
    if (environment.size() % 2 == 0) entry = std::string(kPrefix) + entry;
    environment.push_back(std::move(entry));
  }
  const Value layer = plek::conf::EnvironmentLayer(environment, kPrefix, '_');
  CheckEnvironmentTree(layer);

  // The last counting entry is found at its own path, unless its name holds a "." (which the
  // lookup would cut).
  for (auto it = environment.rbegin(); it != environment.rend(); ++it) {
    const std::string_view entry(*it);
    const size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    if (!name.starts_with(kPrefix)) continue;
    std::string key(name.substr(kPrefix.size()));
    if (key.find('.') != std::string::npos) break;
    for (char& c : key) {
      c = plek::AsciiLower(c);
      if (c == '_') c = '.';
    }
    const std::string value(equals == std::string_view::npos ? "" : entry.substr(equals + 1));
    const std::vector<Value> layers = {layer};
    CHECK(plek::conf::LookupText(layers, key, "\x01not found") == value);
    break;
  }
}

void FuzzFile(std::string_view data) {
  static const int fd = ::memfd_create("conf_fuzzer", MFD_CLOEXEC);
  CHECK(fd >= 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  CHECK(::ftruncate(fd, 0) == 0);
  CHECK(::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()));

  Value layer;
  const bool loaded = plek::conf::FileLayer(path, &layer).ok();
  Value first;
  const bool parsed = plek::json::ParseFirstValue(data, &first).ok();
  const bool usable =
      parsed && (first.type == Value::Type::kObject || first.type == Value::Type::kNull);
  CHECK(loaded == usable);
  if (loaded) {
    CHECK(layer.type == Value::Type::kObject);
    if (first.type == Value::Type::kNull) CHECK(layer.members.empty());
    if (first.type == Value::Type::kObject) CHECK(layer.members.size() == first.members.size());
  }

  // The layer of two keys alone is a layer exactly when the whole one is, and each key finds what
  // it finds in the whole: the same text, or the same kind.
  static constexpr std::string_view kKeys[] = {"a", "loglevel"};
  Value keyed;
  CHECK(plek::conf::FileLayer(path, kKeys, &keyed).ok() == loaded);
  if (!loaded) return;
  CHECK(keyed.members.size() <= std::size(kKeys));
  for (const std::string_view key : kKeys) {
    const Value* whole = layer.Find(key);
    const Value* kept = keyed.Find(key);
    CHECK((whole == nullptr) == (kept == nullptr));
    if (whole == nullptr) continue;
    CHECK(kept->type == whole->type);
    if (whole->type == Value::Type::kString) CHECK(kept->text == whole->text);
  }
}

// The end of the first value does not depend on how the text is cut, and the bytes up to it parse
// as the whole text does.
void FuzzFirstValue(std::string_view data) {
  if (data.empty()) return;
  const size_t step = static_cast<unsigned char>(data[0]) % 13 + 1;
  const std::string_view text = data.substr(1);
  auto end_in_pieces = [&text](size_t piece_size) {
    plek::conf::FirstValueScanner scanner;
    for (size_t at = 0; at < text.size(); at += piece_size) {
      const size_t end = scanner.Feed(text.substr(at, piece_size));
      if (end != plek::conf::FirstValueScanner::kNotYet) return at + end;
    }
    return text.size();
  };
  const size_t end = end_in_pieces(text.size() + 1);
  CHECK(end <= text.size());
  CHECK(end_in_pieces(step) == end);

  Value whole;
  Value prefix;
  const bool whole_ok = plek::json::ParseFirstValue(text, &whole).ok();
  CHECK(plek::json::ParseFirstValue(text.substr(0, end), &prefix).ok() == whole_ok);
  if (whole_ok) {
    CHECK(prefix.type == whole.type);
    CHECK(prefix.text == whole.text);
    CHECK(prefix.members.size() == whole.members.size());
    CHECK(prefix.elements.size() == whole.elements.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzFile(text);
  FuzzFirstValue(text);
  FuzzEnvironment(text);
  return 0;
}
