// BodyBuffer: the caller's body string as an answer fills it, never beyond a cap, and grown in
// steps that keep a body at the cap from costing twice the cap while it grows.
//
// One owner, one thread; it points at a string that must outlive its use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::http {

class BodyBuffer {
 public:
  // Appends to `*body` from now on, which may hold at most `max_bytes`.
  void Reset(std::string* body, std::uint64_t max_bytes);

  // Appends `data`; fails, appending nothing, when the body would pass the cap or memory runs out.
  [[nodiscard]] Status Append(std::string_view data);
  // Whether an Append since Reset failed on the cap.
  bool over_limit() const { return over_limit_; }

  // Makes room for `bytes` in all, when they fit under the cap; a hint, nothing fails.
  void Reserve(std::uint64_t bytes);

  std::uint64_t max_bytes() const { return max_bytes_; }

 private:
  std::string* body_ = nullptr;
  std::uint64_t max_bytes_ = 0;
  bool over_limit_ = false;
};

// "answer body larger than the limit of N bytes".
std::string BodyOverLimitText(std::uint64_t max_bytes);

}  // namespace plek::http
