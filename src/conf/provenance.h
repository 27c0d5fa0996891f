// Provenance: where each setting came from, and the mistakes in the sources that resolution
// passes over without a word (a file that is there but cannot be used, a member that is not a
// text or names no key, a variable that looks meant for the configuration but sets nothing).
//
// The service never asks for it and stays silent; the inspector shows it. Plain values and pure
// functions; no thread rules.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conf/layers.h"
#include "json/tree.h"

namespace plek::conf {

// The origin of a value that no source set.
inline constexpr std::string_view kDefaultOrigin = "default";

struct KeyOrigin {
  std::string key;    // "plek-catalog"
  std::string value;  // As resolved, password and all: whoever shows it hides that.
  // "environment PLEKSCHEDULER__PLEK-CATALOG", "file ./conf/local_scheduler.json" or "default".
  std::string origin;
};

struct Provenance {
  std::vector<KeyOrigin> keys;  // In the order the keys were given.
  // One line each: the files, the values that are not text, the environment.
  std::vector<std::string> warnings;
};

// A key, the environment variable that sets it, and its default.
struct KeySpec {
  std::string_view key;
  std::string_view variable;
  std::string_view default_text;
};

// One configuration file as resolution found it.
struct FileFinding {
  std::string path;
  const json::Value* layer = nullptr;  // Its layer; nullptr when it could not be used.
  FileProblem problem;                 // Why not.
};

// What the sources amount to for `keys`. `files` are both files, used or not; `layers` are the
// layers resolution searched, lowest priority first, and `origins` names each ("file PATH", and
// "environment" for the environment layer); `environment` are the "NAME=value" entries the
// environment layer was built from with `full_prefix`.
Provenance Account(std::span<const KeySpec> keys, std::span<const FileFinding> files,
                   std::span<const json::Value> layers, std::span<const std::string> origins,
                   const std::vector<std::string>& environment, std::string_view full_prefix);

}  // namespace plek::conf
