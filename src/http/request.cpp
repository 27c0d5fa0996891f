#include "http/request.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "http/curl_options.h"

namespace plek::http {
namespace {

Status AppendHeader(CurlSlist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list->get(), line.c_str());
  if (grown == nullptr) return Status::Error("out of memory building the request headers");
  (void)list->release();  // `grown` now heads the same list.
  list->reset(grown);
  return Status();
}

}  // namespace

Status AppendPlainHeaders(CurlSlist* list, bool proxied) {
  // A header of ours rather than CURLOPT_USERAGENT, which libcurl formats anew for every request.
  Status built = AppendHeader(list, std::string("User-Agent: ") + kUserAgent);
  if (built.ok()) built = AppendHeader(list, "Accept:");
  if (built.ok() && proxied) built = AppendHeader(list, "Proxy-Connection:");
  if (built.ok()) built = AppendHeader(list, "Accept-Encoding: gzip");
  return built;
}

Status MakePlainHeaders(PlainHeaders* lists) {
  PlainHeaders made;
  Status built = AppendPlainHeaders(&made.direct, false);
  if (built.ok()) built = AppendPlainHeaders(&made.proxied, true);
  if (built.ok()) *lists = std::move(made);
  return built;
}

Status PrepareStrings(CURL* easy, const StringOptions& strings,
                      std::optional<StringOptions>* set_strings) {
  // libcurl copies each of these; setting one again to the same value changes nothing.
  if (*set_strings == strings) return Status();
  set_strings->reset();
  const bool proxied = !strings.proxy.empty();
  OptionSetter options(easy);
  // An empty proxy turns libcurl's own reading of the environment off.
  options.Set(CURLOPT_PROXY, strings.proxy.c_str(), "CURLOPT_PROXY");
  options.Set(CURLOPT_NOPROXY, strings.no_proxy.c_str(), "CURLOPT_NOPROXY");
  options.Set(CURLOPT_CAINFO, strings.ca_file.empty() ? nullptr : strings.ca_file.c_str(),
              "CURLOPT_CAINFO");
  options.Set(CURLOPT_CAPATH, strings.ca_dir.empty() ? nullptr : strings.ca_dir.c_str(),
              "CURLOPT_CAPATH");
  // Our headers do not go to a proxy in a CONNECT; libcurl's User-Agent does.
  options.Set(CURLOPT_USERAGENT, proxied ? kUserAgent : nullptr, "CURLOPT_USERAGENT");
  if (options.status().ok()) *set_strings = strings;
  return options.status();
}

Status ApplyRequest(CURL* easy, const Request& request, const PlainHeaders& plain_headers,
                    CurlSlist* headers) {
  const bool proxied = !request.strings->proxy.empty();
  curl_slist* sent = proxied ? plain_headers.proxied.get() : plain_headers.direct.get();
  if (!request.cookie.empty() || !request.referer.empty()) {
    Status built = AppendPlainHeaders(headers, proxied);
    if (built.ok() && !request.cookie.empty()) {
      built = AppendHeader(headers, "Cookie: " + request.cookie);
    }
    if (built.ok() && !request.referer.empty()) {
      built = AppendHeader(headers, "Referer: " + request.referer);
    }
    if (!built.ok()) return built;
    sent = headers->get();
  }

  OptionSetter options(easy);
  // The transfer takes the URL's parts from libcurl's parse instead of parsing the text again.
  // The text, the same URL, spares a new handle libcurl's writing of the parse back into text.
  options.Set(CURLOPT_URL, request.url->text.c_str(), "CURLOPT_URL");
  if (request.parsed != nullptr) options.Set(CURLOPT_CURLU, request.parsed, "CURLOPT_CURLU");
  options.Set(CURLOPT_HTTPHEADER, sent, "CURLOPT_HTTPHEADER");
  return options.status();
}

Status ReleaseRequest(CURL* easy) {
  OptionSetter reset(easy);
  reset.Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr), "CURLOPT_HTTPHEADER");
  reset.Set(CURLOPT_CURLU, static_cast<CURLU*>(nullptr), "CURLOPT_CURLU");
  return reset.status();
}

Status CheckRootsPath(const char* variable, const std::string& path, bool directory) {
  if (path.empty()) return Status();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return Status::Error(std::string(variable) + " \"" + path + "\": " + strerror(errno));
  }
  if (directory && !S_ISDIR(st.st_mode)) {
    return Status::Error(std::string(variable) + " \"" + path + "\" is not a directory");
  }
  if (!directory && !S_ISREG(st.st_mode)) {
    return Status::Error(std::string(variable) + " \"" + path + "\" is not a regular file");
  }
  return Status();
}

}  // namespace plek::http
