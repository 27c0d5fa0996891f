// Fuzzes the configuration's file layer and environment naming rule with their invariants: a
// file layer is an object exactly when the first JSON value is an object or null, and the last
// variable of an environment is always found again at its path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conf/layers.h"
#include "json/tree.h"

namespace {

using plek::json::Value;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Names in every object are unique, free of ASCII upper case, and every leaf is text.
void CheckEnvironmentTree(const Value& object) {
  Check(object.type == Value::Type::kObject);
  std::set<std::string> names;
  for (const auto& [name, value] : object.members) {
    Check(names.insert(name).second);
    for (char c : name) Check(!(c >= 'A' && c <= 'Z'));
    if (value.type == Value::Type::kObject) {
      CheckEnvironmentTree(value);
    } else {
      Check(value.type == Value::Type::kString);
    }
  }
}

void FuzzEnvironment(std::string_view data) {
  constexpr std::string_view kPrefix = "PLEKSCHEDULER__";
  std::vector<std::string> environment;
  for (size_t start = 0; start <= data.size();) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    // Half the entries get the prefix, so the rule's body is reached.
    std::string entry(data.substr(start, end - start));
    if (environment.size() % 2 == 0) entry = std::string(kPrefix) + entry;
    environment.push_back(std::move(entry));
    start = end + 1;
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
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '_') c = '.';
    }
    const std::string value(equals == std::string_view::npos ? "" : entry.substr(equals + 1));
    const std::vector<Value> layers = {layer};
    Check(plek::conf::LookupText(layers, key, "\x01not found") == value);
    break;
  }
}

void FuzzFile(std::string_view data) {
  static const int fd = ::memfd_create("conf_fuzzer", MFD_CLOEXEC);
  Check(fd >= 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Check(::ftruncate(fd, 0) == 0);
  Check(::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()));

  Value layer;
  const bool loaded = plek::conf::FileLayer(path, &layer).ok();
  Value first;
  const bool parsed = plek::json::ParseFirstValue(data, &first).ok();
  const bool usable =
      parsed && (first.type == Value::Type::kObject || first.type == Value::Type::kNull);
  Check(loaded == usable);
  if (loaded) {
    Check(layer.type == Value::Type::kObject);
    if (first.type == Value::Type::kNull) Check(layer.members.empty());
    if (first.type == Value::Type::kObject) Check(layer.members.size() == first.members.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FuzzFile(text);
  FuzzEnvironment(text);
  return 0;
}
