/*
 * Changes environment variables and undoes the changes on destruction. Set and Unset both call
 * Remember before they touch a variable, so saved_ holds each value from before the object's first
 * change, or nullopt where there was none.
 */
#include "scoped_env.h"

#include <cstdlib>

namespace plek::testing {

ScopedEnv::ScopedEnv(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
  for (const auto& [name, value] : values) {
    if (value) {
      Set(name, *value);
    } else {
      Unset(name);
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  ::unsetenv(name.c_str());
}

void ScopedEnv::Remember(const std::string& name) {
  for (const auto& saved : saved_) {
    // The first saved value stays: after Set("A", "1") and Set("A", "2"), the destructor still
    // restores what A held before both.
    if (saved.first == name) return;
  }
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
}

}  // namespace plek::testing
