// The notifications the service sends its supervisor while it starts: how the load goes, how it
// ended, and why it gave up. Each is one datagram of "NAME=value" lines (see notify.h).
//
// Texts from the catalog or the configuration cannot add lines of their own: a line break in
// them becomes a space. Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "http/limits.h"

namespace plek::service {

// The longest one catalog request can take while nothing arrives, by `limits`: each of its up to
// http::kMaxRequests requests may spend its connect, handshake and silence bounds.
std::chrono::microseconds RequestBound(const http::Limits& limits);

// "STATUS=Fetching the workspace list", then "EXTEND_TIMEOUT_USEC=" and `extend`.
std::string ListingMessage(std::chrono::microseconds extend);

// "STATUS=Loading workflow W: N of M components", then "EXTEND_TIMEOUT_USEC=" and `extend`.
std::string LoadingMessage(std::string_view workflow, std::size_t handled, std::size_t total,
                           std::chrono::microseconds extend);

// How a load ended, as the service saw it.
struct LoadSummary {
  std::string workflow;
  long list_status = 200;  // Of the workspace list's answer.
  bool workflow_found = true;
  std::size_t loaded = 0;  // Components in the graph.
  std::size_t total = 0;   // Components the workflow names.
  std::string argo{};      // What became of the hand-off, in a few words; empty for nothing.
  // Of the loaded, how many were answered with each status other than 2xx (their records hold
  // little more than the workflow's own values), by status.
  std::map<long, std::size_t> answered;
  // The catalog URL when nobody set it and the built-in default was used; empty otherwise.
  std::string default_url;
  // The proxy the requests went through, as it may be shown (no password), and its variable;
  // empty when they went direct.
  std::string proxy;
  std::string proxy_variable;
};

// "READY=1", then one STATUS line:
//   found, list 2xx:      "Loaded workflow W: N of M components", then ", C answered S" for each
//                         status S of `answered`, then " (K left out)" for K > 0
//   found, list not 2xx:  the same, then "; workspace list answered S"
//   not found, list 2xx:  "Workflow W is not in the workspace list"
//   not found, not 2xx:   "Workflow W not loaded: workspace list answered S"
// each followed by "; catalog URL U (built-in default)" when `default_url` is not empty, and by
// "; through the proxy "P" from VARIABLE" when `proxy` is not empty, and then by "; " and the
// hand-off's `argo` when it is not empty.
std::string ReadyMessage(const LoadSummary& summary);

// "STATUS=" and `cause`, then "ERRNO=" and `err` unless it is 0.
std::string FailureMessage(std::string_view cause, int err);

}  // namespace plek::service
