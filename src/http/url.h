// Url: an absolute URL split into the parts that the query client and the cookie store use,
// parsed and resolved with libcurl's URL API.
//
// Parsing never guesses a scheme: a text without one is an error, so "example.com/x" is not taken
// for "http://example.com/x". Plain values; the functions are thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

// libcurl's parsed URL, CURLU, named without libcurl's headers, which a user of Url need not see.
struct Curl_URL;

namespace plek::http {

struct CurlUrlDeleter;
// The same type as in http/curl_handle.h, which a caller of the overload below includes.
using CurlUrl = std::unique_ptr<Curl_URL, CurlUrlDeleter>;

struct Url {
  std::string text;    // The URL as given, or as resolution produced it.
  std::string scheme;  // Lower case.
  std::string host;    // Lower case; an IPv6 address without its brackets.
  std::string path;    // As sent, without the query; "/" at least.
};

// Parses `text` as an absolute URL. The path is kept as written (no dot-segment removal), so
// what the cookie store sees is what goes on the wire.
Status ParseUrl(std::string_view text, Url* url);

// As above, and hands back libcurl's parse of `text` in `*handle`, which CURLOPT_CURLU takes so a
// transfer need not parse the URL again. `*handle` is left empty on failure.
Status ParseUrl(std::string_view text, Url* url, CurlUrl* handle);

// Resolves `reference` (a Location value) against `base`. An empty reference names `base` itself,
// without its fragment.
Status ResolveUrl(const Url& base, std::string_view reference, Url* url);

// `base` + `path` without parsing again, when plain concatenation can only lengthen the base's
// path: the base has no query, fragment or NUL and ends with its path, and `path` holds only bytes
// that a path keeps as written (unreserved, sub-delims, ':', '@', '/', and '%' with two hex
// digits). Then `*joined` is what ParseUrl of the concatenation gives, and the result is true;
// otherwise false, and `*joined` is untouched.
bool JoinPath(const Url& base, std::string_view path, Url* joined);

// `url` without user, password and fragment, the form a Referer header may carry.
std::string RefererFor(const Url& url);

// `url` as an error names it: RefererFor's form, or the text as given when that is empty.
std::string ShownUrl(const Url& url);

// `url` as text fit to log or show. A URL that a request would send a password with comes back as
// written with "***" for the password (the user name kept), or, should the text not show the
// password libcurl reads plainly, as libcurl writes it with "***" for the password; any other URL
// comes back exactly as written. A text that does not parse as a URL has what looks like a
// password after its scheme replaced by "***".
std::string RedactPassword(std::string_view url);

// True for http and https, the only schemes the client speaks.
bool IsHttpScheme(std::string_view scheme);

// True when `host` (as in Url::host) names this machine, by what it resolves to rather than how it
// is spelt: "localhost" and any name ending in ".localhost"; 127.0.0.0/8 and 0.0.0.0 in any
// numeric form the resolver reads; ::1, ::, and a v4-mapped v6 address of one of those; each with
// or without a final dot.
bool IsLoopbackHost(std::string_view host);

}  // namespace plek::http
