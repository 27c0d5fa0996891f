/*
 * Stands in for an HTTP transport by looking answers up in a shared script. Aim or Redirect sets
 * url_, and Transfer then records the hop and answers for that URL. The script is shared, so a
 * test can read the hops afterwards.
 */
#include "scripted_transport.h"

#include <thread>
#include <utility>

namespace plek::testing {

ScriptedTransport::ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

void ScriptedTransport::SetEnvironment(http::HttpEnvironment) {}

Status ScriptedTransport::Aim(const std::string& base, std::string_view path) {
  return http::ParseUrl(base + std::string(path), &url_);
}

void ScriptedTransport::Redirect(http::Url next) { url_ = std::move(next); }

Status ScriptedTransport::Prepare() {
  if (script_->prepare_fails) return Status::Error("cannot create an HTTP client handle");
  return Status();
}

Status ScriptedTransport::Transfer(http::Hop* hop, http::Outcome* outcome, http::HopEnd* end) {
  // Recorded before the lookup, so failed and unknown URLs show up too.
  script_->hops.push_back({url_.text, hop->cookie, hop->referer});
  ScriptedAnswer answer;
  // The answer for a URL the script does not list.
  answer.status = 404;
  if (const auto it = script_->answers.find(url_.text); it != script_->answers.end()) {
    answer = it->second;
  }
  if (answer.takes.count() > 0) std::this_thread::sleep_for(answer.takes);
  if (!answer.failure.empty()) {
    outcome->failure = http::FailureKind::kOther;
    // The failure travels in `end` and `outcome`; the returned Status stays ok.
    end->failed = Status::Error(answer.failure);
    return Status();
  }
  head_ = http::AnswerHead();
  head_.status = answer.status;
  if (!answer.location.empty()) head_.location = answer.location;
  head_.set_cookie = answer.set_cookie;
  outcome->status = answer.status;
  // Points into this object, and the next Transfer that gets this far overwrites it.
  end->head = &head_;
  const long s = answer.status;
  // A 301 without a location is an ordinary answer.
  end->redirect = head_.location && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
  if (end->redirect) return Status();
  // A body of exactly the limit passes.
  if (answer.body.size() > hop->max_body_bytes) {
    outcome->failure = http::FailureKind::kTooLarge;
    end->failed = Status::Error("answer body larger than the limit");
    return Status();
  }
  *hop->body = answer.body;
  return Status();
}

}  // namespace plek::testing
