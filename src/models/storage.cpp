#include "models/storage.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/ascii.h"
#include "json/decode_inl.h"
#include "logging/default_logger.h"

namespace plek::models {

namespace {

// Tells the user on standard output, in one write, then leaves an alert that also says how the
// write went, since the user may never have seen it.
void RefuseKey(const std::string& key) {
  const std::string message = key + " is not an attribute of storage componants";
  const ssize_t written = ::write(STDOUT_FILENO, message.data(), message.size());
  const int write_error = errno;

  std::string alert = "storage input \"" + key + "\" ignored: no such attribute";
  if (written < 0) {
    alert += "; notice not written: ";
    alert += std::generic_category().message(write_error);
  } else if (static_cast<size_t>(written) < message.size()) {
    alert += "; notice cut short: " + std::to_string(written) + " of " +
             std::to_string(message.size()) + " bytes written";
  }
  logging::RecordsLog().Alert(alert);
}

}  // namespace

void StorageModel::AddUserInput(const std::map<std::string, json::Value>& inputs) {
  for (const auto& [key, value] : inputs) {
    if (!EqualsIgnoreAsciiCase(key, "url")) {
      RefuseKey(key);
      continue;
    }
    if (value.type == json::Value::Type::kString) NEW.URL = value.text;
  }
}

}  // namespace plek::models

namespace plek::json {
template DecodeStatus Decode(std::string_view, models::StorageModel*, std::uint64_t);
template DecodeStatus Decode(std::string_view, models::StorageNEWModel*, std::uint64_t);
template std::string Encode(const models::StorageModel&);
template std::string Encode(const models::StorageNEWModel&);
}  // namespace plek::json
