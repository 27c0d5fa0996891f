/*
 * Keeps a short list of name and value pairs, searched from the front, filled by hand or from the
 * process environment.
 */
#include "http/environment.h"

#include <cstdlib>

namespace plek::http {

HttpEnvironment::HttpEnvironment(std::initializer_list<Variable> variables) {
  for (const Variable& v : variables) Set(v.first, v.second);
}

HttpEnvironment HttpEnvironment::FromProcess() {
  HttpEnvironment env;
  for (const char* name : kHttpEnvironmentNames) {
    // An unset variable is skipped, while one set to an empty text is stored, so Get tells the two
    // apart.
    if (const char* value = std::getenv(name)) env.Set(name, value);
  }
  return env;
}

// The pointer is into the stored string, so a later Set can invalidate it.
const char* HttpEnvironment::Get(std::string_view name) const {
  for (const Variable& v : variables_) {
    if (v.first == name) return v.second.c_str();
  }
  return nullptr;
}

void HttpEnvironment::Set(std::string name, std::string value) {
  for (Variable& v : variables_) {
    if (v.first == name) {
      v.second = std::move(value);
      return;
    }
  }
  variables_.emplace_back(std::move(name), std::move(value));
}

}  // namespace plek::http
