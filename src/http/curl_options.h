// OptionSetter: options set on one libcurl easy handle with every result checked, keeping the
// first failure, so a run of settings needs no branch at each call.
//
// One thread, as the handle.
#pragma once

#include <curl/curl.h>

#include <string>

#include "base/status.h"

namespace plek::http {

class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  // Sets `option` unless an earlier one failed; `name` goes into the failure's text.
  template <typename T>
  void Set(CURLoption option, T value, const char* name) {
    if (!status_.ok()) return;
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK) {
      status_ = Status::Error(std::string("cannot set ") + name +
                              " on the HTTP client: " + curl_easy_strerror(code));
    }
  }

  // The first failure, or ok.
  const Status& status() const { return status_; }

 private:
  CURL* easy_;
  Status status_;
};

}  // namespace plek::http
