#include "http/answer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "base/ascii.h"
#include "base/decimal.h"

namespace plek::http {
namespace {

enum Kept { kLocation = 0, kSetCookie = 1, kEncoding = 2 };

// Field white space in front; behind, also the line end that libcurl leaves on each line.
constexpr std::string_view Trim(std::string_view text) {
  return TrimRight(TrimLeft(text, kSpaceAndTab), " \t\r\n");
}

enum class Coding { kPlain, kGzip, kUnknown };

// RFC 9110 section 8.4: a list of codings, "identity" being none; x-gzip is gzip.
Coding ParseCoding(std::string_view value) {
  int gzip = 0;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view coding = Trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (coding.empty() || EqualsIgnoreAsciiCase(coding, "identity")) continue;
    if (!EqualsIgnoreAsciiCase(coding, "gzip") && !EqualsIgnoreAsciiCase(coding, "x-gzip")) {
      return Coding::kUnknown;
    }
    ++gzip;
  }
  if (gzip > 1) return Coding::kUnknown;  // Twice compressed: not what we asked for.
  return gzip == 1 ? Coding::kGzip : Coding::kPlain;
}

bool OnHeadersDone(Answer* a) {
  if (IsFollowedStatus(a->head.status) && a->head.location) {
    a->discard_body = true;
    return true;
  }
  switch (ParseCoding(a->head.content_encoding)) {
    case Coding::kUnknown:
      a->failure = "answer in Content-Encoding \"" + a->head.content_encoding +
                   "\", which the client cannot read";
      return false;
    case Coding::kGzip:
      // These carry no body to decode.
      if (a->head.status == 204 || a->head.status == 304) return true;
      if (Status s = a->gzip->Reset(&a->body); !s.ok()) {
        a->failure = s.message();
        return false;
      }
      a->gzip_body = true;
      return true;
    case Coding::kPlain:
      break;
  }
  if (a->head.content_length) {
    const std::uint64_t n = *a->head.content_length;
    if (n > a->body.max_bytes()) {
      a->too_large = true;
      a->failure = "answer body of " + std::to_string(n) + " bytes is larger than the limit of " +
                   std::to_string(a->body.max_bytes()) + " bytes";
      return false;
    }
    // Reserving the announced size saves the copies of a growing buffer on large answers.
    a->body.Reserve(n);
  }
  return true;
}

void KeepHeader(Answer* a, std::string_view name, std::string_view value) {
  a->last_kept = -1;
  if (EqualsIgnoreAsciiCase(name, "set-cookie")) {
    a->head.set_cookie.emplace_back(value);
    a->last_kept = kSetCookie;
  } else if (EqualsIgnoreAsciiCase(name, "location")) {
    if (a->location_seen) return;
    a->location_seen = true;
    // An empty value names no place to go, so the answer is final.
    if (!value.empty()) a->head.location.emplace(value);
    a->last_kept = kLocation;
  } else if (EqualsIgnoreAsciiCase(name, "content-encoding")) {
    if (!a->head.content_encoding.empty()) a->head.content_encoding.append(", ");
    a->head.content_encoding.append(value);
    a->last_kept = kEncoding;
  } else if (EqualsIgnoreAsciiCase(name, "content-length")) {
    if (!a->head.content_length) a->head.content_length = ParseDecimal(value);
  }
}

// An obsolete folded line continues the header before it (RFC 9112 section 5.2: it stands for
// one space, and white space at a value's end is no part of it).
void ContinueHeader(Answer* a, std::string_view more) {
  if (more.empty()) return;
  std::string* value = nullptr;
  if (a->last_kept == kLocation && a->head.location) value = &*a->head.location;
  if (a->last_kept == kSetCookie) value = &a->head.set_cookie.back();
  if (a->last_kept == kEncoding) value = &a->head.content_encoding;
  if (value != nullptr) value->append(" ").append(more);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Answer* a = static_cast<Answer*>(user);
  const size_t n = size * count;
  a->activity = true;
  a->header_bytes += n;
  if (a->header_bytes > a->limits->max_header_bytes) {
    a->too_large = true;
    a->failure = "answer headers larger than the limit of " +
                 std::to_string(a->limits->max_header_bytes) + " bytes";
    return 0;
  }
  if (a->headers_done) return n;  // Trailers: counted, not read.
  if (a->at_block_start) {
    // The status line. libcurl has parsed it; its code is read once the block ends.
    a->at_block_start = false;
    a->no_field_yet = true;
    return n;
  }
  const std::string_view line(data, n);
  a->no_field_yet = false;
  try {
    // As libcurl frames it: a line that starts with CR or LF ends the block, whatever follows on
    // it; a line of white space is a folded one.
    if (line.empty() || line.front() == '\r' || line.front() == '\n') {
      long code = 0;
      if (curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) code = 0;
      if (code >= 100 && code < 200) {  // An interim answer: the real one follows.
        a->head = AnswerHead();
        a->location_seen = false;
        a->at_block_start = true;
        a->last_kept = -1;
        return n;
      }
      a->head.status = code;
      a->headers_done = true;
      return OnHeadersDone(a) ? n : 0;
    }
    if (line.front() == ' ' || line.front() == '\t') {  // Never the first field: see OnHeadBytes.
      ContinueHeader(a, Trim(line));
      return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    KeepHeader(a, Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  } catch (const std::bad_alloc&) {
    a->failure = "out of memory reading the answer headers";
    return 0;
  }
  return n;
}

// A head line, or a piece of one longer than libcurl's write size, on its way to libcurl's store
// and then to OnHeader, which has seen every line before it.
size_t OnHeadBytes(Answer* a, const char* data, size_t n) {
  if (n == 0) return n;
  const bool line_start = !a->head_line_open;
  a->head_line_open = data[n - 1] != '\n';
  if (line_start && a->no_field_yet && (data[0] == ' ' || data[0] == '\t')) {
    // libcurl would join it to a field of an earlier block, or of an earlier transfer.
    a->failure = kFoldedFirstLineText;
    return 0;
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Answer* a = static_cast<Answer*>(user);
  const size_t n = size * count;
  a->activity = true;
  if (!a->headers_done) return OnHeadBytes(a, data, n);
  if (a->discard_body) {
    a->discarded_bytes += n;
    if (a->discarded_bytes <= a->body.max_bytes()) return n;
    a->too_large = true;
    a->failure = BodyOverLimitText(a->body.max_bytes());
    return 0;
  }
  const std::string_view bytes(data, n);
  Status s = a->gzip_body ? a->gzip->Write(bytes) : a->body.Append(bytes);
  if (s.ok()) return n;
  a->failure = s.message();
  return 0;
}

int OnPrereq(void* user, char*, char*, int, int) {
  Answer* a = static_cast<Answer*>(user);
  a->request_sent = true;
  a->activity = true;
  return CURL_PREREQFUNC_OK;
}

bool TcpConnected(const ConnectWatch& watch) {
  for (const curl_socket_t fd : watch.opened) {
    sockaddr_storage peer;
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) return true;
  }
  return false;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* watch = static_cast<ConnectWatch*>(user);
  const curl_socket_t fd =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd == CURL_SOCKET_BAD) return fd;
  try {
    watch->opened.push_back(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto* watch = static_cast<ConnectWatch*>(user);
  std::erase(watch->opened, fd);
  return ::close(fd);
}

// The bounds of the request's parts, as WatchAnswer says.
bool WatchParts(Answer* a, std::chrono::steady_clock::time_point now,
                std::chrono::steady_clock::time_point* next) {
  if (!a->started) {
    a->started = now;
    a->last_activity = now;
  }
  if (a->activity) {
    a->activity = false;
    a->last_activity = now;
  }
  const Limits& limits = *a->limits;
  if (!a->request_sent) {
    if (!a->tcp_connected && TcpConnected(*a->watch)) a->tcp_connected = now;
    if (!a->tcp_connected) {
      *next = *a->started + limits.connect;
      if (now <= *next) return true;
      a->failure = "no TCP connection within " + DurationText(limits.connect);
      return false;
    }
    if (!a->https) return true;  // Until the request goes out, libcurl's connect bound holds.
    *next = *a->tcp_connected + limits.tls_handshake;
    if (now <= *next) return true;
    a->failure = "TLS handshake not done within " + DurationText(limits.tls_handshake);
    return false;
  }
  *next = a->last_activity + limits.stall;
  if (now <= *next) return true;
  a->failure = "no data received for " + DurationText(limits.stall);
  return false;
}

}  // namespace

bool IsFollowedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void SetAnswerCallbacks(OptionSetter* options, ConnectWatch* watch) {
  options->Set(CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket, "CURLOPT_OPENSOCKETFUNCTION");
  options->Set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(watch), "CURLOPT_OPENSOCKETDATA");
  options->Set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket, "CURLOPT_CLOSESOCKETFUNCTION");
  options->Set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(watch), "CURLOPT_CLOSESOCKETDATA");
  options->Set(CURLOPT_HEADERFUNCTION, &OnHeader, "CURLOPT_HEADERFUNCTION");
  options->Set(CURLOPT_WRITEFUNCTION, &OnBody, "CURLOPT_WRITEFUNCTION");
  // Each head line reaches OnBody before libcurl stores it, so that OnBody can stop one that
  // libcurl would join to a freed header.
  options->Set(CURLOPT_HEADER, 1L, "CURLOPT_HEADER");
  options->Set(CURLOPT_PREREQFUNCTION, &OnPrereq, "CURLOPT_PREREQFUNCTION");
  // The bounds are watched by the loop that runs the transfer, not from libcurl's progress calls.
  options->Set(CURLOPT_NOPROGRESS, 1L, "CURLOPT_NOPROGRESS");
}

void PointCallbacksAt(OptionSetter* options, Answer* answer) {
  void* user = static_cast<void*>(answer);
  options->Set(CURLOPT_ERRORBUFFER, answer->error, "CURLOPT_ERRORBUFFER");
  options->Set(CURLOPT_HEADERDATA, user, "CURLOPT_HEADERDATA");
  options->Set(CURLOPT_WRITEDATA, user, "CURLOPT_WRITEDATA");
  options->Set(CURLOPT_PREREQDATA, user, "CURLOPT_PREREQDATA");
}

bool WatchAnswer(void* answer, std::chrono::steady_clock::time_point now,
                 std::chrono::steady_clock::time_point* next) {
  Answer* a = static_cast<Answer*>(answer);
  if (now > a->deadline) {
    a->failure = RequestBoundText(a->request_bound);
    return false;
  }
  const bool go_on = WatchParts(a, now, next);
  *next = std::min(*next, a->deadline);
  return go_on;
}

Status FinishAnswer(const Answer& answer) {
  if (answer.gzip_body) return answer.gzip->Finish();
  return Status();
}

}  // namespace plek::http
