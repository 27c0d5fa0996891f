#include "http/body_buffer.h"

#include <new>

namespace plek::http {
namespace {

constexpr std::uint64_t kSmallestBuffer = 4096;

// The smallest `limit` / 2^k that holds `needed`. Growing along these steps, the old buffer that a
// growth copies from holds at most half the limit, so a body at the limit costs about the limit;
// doubling from an arbitrary start could cost twice that.
size_t GrownCapacity(size_t needed, std::uint64_t limit) {
  std::uint64_t capacity = limit;
  while (capacity / 2 >= needed && capacity > kSmallestBuffer) capacity /= 2;
  return static_cast<size_t>(capacity);
}

}  // namespace

std::string BodyOverLimitText(std::uint64_t max_bytes) {
  return "answer body larger than the limit of " + std::to_string(max_bytes) + " bytes";
}

void BodyBuffer::Reset(std::string* body, std::uint64_t max_bytes) {
  body_ = body;
  max_bytes_ = max_bytes;
  over_limit_ = false;
}

Status BodyBuffer::Append(std::string_view data) {
  if (body_->size() + data.size() > max_bytes_) {
    over_limit_ = true;
    return Status::Error(BodyOverLimitText(max_bytes_));
  }
  try {
    const size_t needed = body_->size() + data.size();
    if (needed > body_->capacity()) {
      // A fresh string takes the capacity asked for; reserve on this one might double it.
      std::string grown;
      grown.reserve(GrownCapacity(needed, max_bytes_));
      grown.append(*body_);
      body_->swap(grown);
    }
    body_->append(data);
  } catch (const std::bad_alloc&) {
    return Status::Error("out of memory reading the answer body");
  }
  return Status();
}

void BodyBuffer::Reserve(std::uint64_t bytes) {
  if (bytes > max_bytes_ || bytes <= body_->capacity()) return;
  try {
    body_->reserve(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    // Growing as the bytes come will say so if memory really runs out.
  }
}

}  // namespace plek::http
