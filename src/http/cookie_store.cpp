/*
 * Turns cookies into the text of a Cookie header and folds their values into a name-to-value map.
 * The bounded header builder adds up the length first and refuses before building anything. The
 * map's byte count is held by the caller between calls, so map and count must stay together.
 */
#include "http/cookie_store.h"

#include <string>

namespace plek::http {

std::string CookieHeaderValue(const std::vector<Cookie>& cookies) {
  std::string header;
  for (const Cookie& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

Status BuildCookieHeader(const std::vector<Cookie>& cookies, size_t max_bytes,
                         std::string* header) {
  header->clear();
  // Counted before it is built: the cookies may come to megabytes.
  size_t size = 0;
  for (const Cookie& cookie : cookies) {
    // From the second cookie on, 2 bytes go to "; ": a=1 and b=2 take 3 + 5 = 8.
    size += (size == 0 ? 0 : 2) + cookie.name.size() + 1 + cookie.value.size();
  }
  if (size > max_bytes) {
    return Status::Error("the " + std::to_string(cookies.size()) +
                         " cookies that apply come to a Cookie header of " + std::to_string(size) +
                         " bytes, more than the " + std::to_string(max_bytes) +
                         " a request may carry");
  }
  header->reserve(size);
  for (const Cookie& cookie : cookies) {
    if (!header->empty()) header->append("; ");
    header->append(cookie.name).append(1, '=').append(cookie.value);
  }
  return Status();
}

void MergeCookieValues(const std::vector<Cookie>& cookies, const CookieMapLimits& limits,
                       std::map<std::string, std::string>* map, size_t* bytes) {
  for (const Cookie& cookie : cookies) {
    const auto found = map->find(cookie.name);
    // A known name skips the limits, so a longer new value can carry `*bytes` past `limits.bytes`.
    if (found != map->end()) {
      *bytes = *bytes - found->second.size() + cookie.value.size();
      found->second = cookie.value;
      continue;
    }
    const size_t added = cookie.name.size() + cookie.value.size();
    // `added` is compared first so that the subtraction cannot wrap around.
    if (map->size() >= limits.names || added > limits.bytes || *bytes > limits.bytes - added) {
      continue;
    }
    map->emplace(cookie.name, cookie.value);
    *bytes += added;
  }
}

}  // namespace plek::http
