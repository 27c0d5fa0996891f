// ScriptedTransport: a stand-in for the query client's libcurl transport that answers each URL
// from a script and records every hop the client's redirect and cookie policy asked for, so that
// policy can be tested hop by hop without sockets (beside the tests against the real catalog
// server, not in their place).
//
// One thread; the script is shared with the test, which may change it between requests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/transport.h"

namespace plek::testing {

// How the stand-in answers one URL.
struct ScriptedAnswer {
  long status = 200;
  std::string location{};                 // Sent as Location when not empty.
  std::vector<std::string> set_cookie{};  // Set-Cookie values.
  std::string body{};
  std::string failure{};               // When not empty, the hop fails with it before any head.
  std::chrono::milliseconds takes{0};  // How long the hop takes.
};

// One hop as the policy asked for it.
struct ScriptedHop {
  std::string url;
  std::string cookie;
  std::string referer;
};

struct Script {
  std::map<std::string, ScriptedAnswer> answers;  // By URL text; any other URL gets a 404.
  std::vector<ScriptedHop> hops;                  // Every hop asked for, in order.
  bool prepare_fails = false;                     // Prepare fails as a client set-up would.
};

class ScriptedTransport : public http::Transport {
 public:
  explicit ScriptedTransport(std::shared_ptr<Script> script);

  void SetEnvironment(http::HttpEnvironment env) override;
  // Parses `base` + `path` as the client's own transport does.
  [[nodiscard]] Status Aim(const std::string& base, std::string_view path) override;
  void Redirect(http::Url next) override;
  const http::Url& url() const override { return url_; }
  [[nodiscard]] Status Prepare() override;
  // Records the hop and answers it from the script: the head, and the body unless the answer is a
  // redirect to follow or the body is over the hop's cap.
  [[nodiscard]] Status Transfer(http::Hop* hop, http::Outcome* outcome, http::HopEnd* end) override;

 private:
  std::shared_ptr<Script> script_;
  http::Url url_;
  http::AnswerHead head_;  // Of the last hop; the policy reads it until the next.
};

}  // namespace plek::testing
