// Status: the outcome of an operation that can fail, returned beside its result.
//
// An ok Status carries nothing; a failed one carries a short human-readable text. Values are
// cheap to copy and have no thread rules of their own.
#pragma once

#include <string>
#include <utility>

namespace plek {

class [[nodiscard]] Status {
 public:
  // An ok status.
  Status() = default;

  // A failure with `message`, which should say what failed in words a user understands.
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // Empty for an ok status.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace plek
