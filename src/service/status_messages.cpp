/*
 * Builds the text of each start-up notification, putting STATUS and the other "NAME=value"
 * assignments on lines of their own. Caller-supplied text goes through OneLine before it joins a
 * message, and Extend adds the timeout line to the two messages sent while work is still going on.
 */
#include "service/status_messages.h"

#include <algorithm>

#include "http/outcome.h"

namespace plek::service {
namespace {

// A newline separates assignments, so "x\nREADY=1" has to become "x READY=1" to stay inside the
// STATUS value.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// "N of M components", singular for a workflow of one.
std::string Count(std::size_t n, std::size_t total) {
  return std::to_string(n) + " of " + std::to_string(total) +
         (total == 1 ? " component" : " components");
}

// Starts with the newline that ends the STATUS line, so it must come last; one second gives
// 1000000.
std::string Extend(std::chrono::microseconds extend) {
  return "\nEXTEND_TIMEOUT_USEC=" + std::to_string(extend.count());
}

}  // namespace

std::chrono::microseconds RequestBound(const http::Limits& limits) {
  // The larger silence bound counts. With connect 5 s, handshake 5 s, stall 10 s and low speed 20
  // s, one request may take 30 s, which is then multiplied by kMaxRequests.
  const auto silence = std::max<std::chrono::microseconds>(limits.stall, limits.low_speed_time);
  return http::kMaxRequests * (limits.connect + limits.tls_handshake + silence);
}

std::string ListingMessage(std::chrono::microseconds extend) {
  return "STATUS=Fetching the workspace list" + Extend(extend);
}

std::string LoadingMessage(std::string_view workflow, std::size_t handled, std::size_t total,
                           std::chrono::microseconds extend) {
  return "STATUS=Loading workflow " + OneLine(workflow) + ": " + Count(handled, total) +
         Extend(extend);
}

std::string ReadyMessage(const LoadSummary& summary) {
  const std::string workflow = OneLine(summary.workflow);
  const bool list_2xx = http::IsSuccess(summary.list_status);
  const std::string answered = "workspace list answered " + std::to_string(summary.list_status);
  std::string status;
  if (!summary.workflow_found) {
    status = list_2xx ? "Workflow " + workflow + " is not in the workspace list"
                      : "Workflow " + workflow + " not loaded: " + answered;
  } else {
    status = "Loaded workflow " + workflow + ": " + Count(summary.loaded, summary.total);
    for (const auto& [answer, count] : summary.answered) {
      status += ", " + std::to_string(count) + " answered " + std::to_string(answer);
    }
    // The comparison also guards the unsigned subtraction, which would wrap if `loaded` exceeded
    // `total`. Loaded 3 of 5 gives " (2 left out)".
    if (summary.total > summary.loaded) {
      status += " (" + std::to_string(summary.total - summary.loaded) + " left out)";
    }
    // Needed only in this branch, since the text for a workflow that was not found already carries
    // the list's status.
    if (!list_2xx) status += "; " + answered;
  }
  if (!summary.default_url.empty()) {
    status += "; catalog URL " + OneLine(summary.default_url) + " (built-in default)";
  }
  if (!summary.proxy.empty()) {
    status += "; through the proxy \"" + OneLine(summary.proxy) + "\" from " +
              OneLine(summary.proxy_variable);
  }
  if (!summary.argo.empty()) status += "; " + OneLine(summary.argo);
  return "READY=1\nSTATUS=" + status;
}

std::string FailureMessage(std::string_view cause, int err) {
  std::string message = "STATUS=" + OneLine(cause);
  if (err != 0) message += "\nERRNO=" + std::to_string(err);
  return message;
}

}  // namespace plek::service
