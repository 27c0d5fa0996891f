// Hop: one request of an exchange as the redirect and cookie policy asks a Transport for it, and
// what the hop left for that policy.
//
// Plain values; the functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "http/answer_head.h"

namespace plek::http {

// One request of an exchange; the transport sends it to the URL it is aimed at.
struct Hop {
  // Its Cookie and Referer header values (empty for none); the transport fills in the rest.
  std::string cookie;
  std::string referer;
  std::string* body = nullptr;  // Where the answer body goes, decoded and capped.
  std::uint64_t max_body_bytes = 0;
  // When the whole exchange must be done, and that bound for messages.
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds request_bound{0};
};

// What one hop left for the policy over hops.
struct HopEnd {
  // The answer's head past any 1xx, when it arrived (even if the body then failed); it stays in
  // the transport until the next transfer.
  const AnswerHead* head = nullptr;
  bool redirect = false;  // The head is one to follow, and the body was counted, not kept.
  Status failed;  // Why the exchange failed in this hop, without the URL; ok when it did not.
};

// A bound for messages: "N s", or "N ms" when it is no whole number of seconds.
std::string DurationText(std::chrono::milliseconds bound);

// "request not done within N s, redirects included": a hop's deadline passed.
std::string RequestBoundText(std::chrono::milliseconds bound);

}  // namespace plek::http
