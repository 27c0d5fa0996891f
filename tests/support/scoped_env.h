// ScopedEnv: sets or removes environment variables for one test and puts them back afterwards.
//
// The environment is process-wide: use it only while no other thread reads the variables.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plek::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Applies each (name, value) in order; a missing value removes the variable.
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::optional<std::string>>>& values);
  // Restores every variable touched to what it was before the first change.
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace plek::testing
