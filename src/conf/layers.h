// Layers: the layered configuration reader under the configuration.
//
// A layer is one source's content as a json::Value whose top is an object. Layers come from the
// environment by a naming rule or from a JSON file, and a text lookup searches an ordered list of
// them. Everything here is a pure function of its arguments (the file layer reads the file once);
// no state, no thread rules.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "json/tree.h"

namespace plek::conf {

// The most a file layer reads of its first value: a configuration is a few hundred bytes, and
// anything near this is a mistake (a dump at the configured path) that must not cost the start-up
// its memory.
inline constexpr size_t kMaxFileBytes = 16 << 20;
// The members of a file other than those read that are kept (by name) to be told of.
inline constexpr size_t kMaxOtherMembers = 32;

// The environment layer from `environment` ("NAME=value" entries, in the environment's own order).
// Only entries whose name begins with `full_prefix` byte for byte count. The rest of the name
// (before the first "=") is lower-cased (ASCII) and cut at every `separator` into a path; the
// value is always text, empty included. Entries merge in order: an entry sets the last member of
// its path, replacing whatever was there, an object included; a member on the way holding a
// non-object becomes a new empty object. An entry without "=" is all name, with empty text.
json::Value EnvironmentLayer(const std::vector<std::string>& environment,
                             std::string_view full_prefix, char separator);

// Why a file layer failed, in the words a warning uses.
enum class FileFailure {
  kNone,
  kMissing,     // No such file (or a directory on the way is missing): nothing to warn of.
  kUnreadable,  // It exists, but opening or reading it failed; `detail` is the system's reason.
  kNotRegular,  // A directory, FIFO, device or socket.
  kEmpty,       // Nothing but white space.
  kMalformed,   // `detail`: where ("malformed JSON at byte N").
  kTooLarge,    // Its first value goes on past kMaxFileBytes.
  kNotObject,   // `detail`: the kind of its first value ("a list").
};

struct FileProblem {
  FileFailure failure = FileFailure::kNone;
  std::string detail;
};

// The file layer of the JSON file at `path`: opens it read-only without blocking, reads up to the
// end of its first JSON value (nothing after it is read) and closes it. On success `*out` is that
// object, or an empty object for null. Fails for a missing or unreadable file, anything but a
// regular file (a FIFO, a device, a directory), an empty file, malformed JSON, a first value
// longer than kMaxFileBytes, and a first value of any other kind; `*out` is then unspecified.
Status FileLayer(const std::string& path, json::Value* out);
// As above, and on failure why in `*problem` (not null; kNone on success).
Status FileLayer(const std::string& path, json::Value* out, FileProblem* problem);
// As FileLayer, with only the top-level members named in `keys` kept, and of those only a text's
// content (ParseFirstValueMembers): the rest of the value is checked, never built.
Status FileLayer(const std::string& path, std::span<const std::string_view> keys, json::Value* out);
// As above, also keeping the first kMaxOtherMembers other members by name and kind alone, without
// content, so that what else a file holds can be told; on failure why in `*problem`.
Status FileLayer(const std::string& path, std::span<const std::string_view> keys, json::Value* out,
                 FileProblem* problem);

// The text that `layers` (lowest priority first) give for `key`, else `default_text`. The key is
// cut at every "." into a path; the first layer, from the highest priority down, in which the whole
// path is found decides: its value is the result if it is text (empty included), the default for
// any other kind. A path meeting a non-object before its end finds nothing in that layer.
std::string LookupText(std::span<const json::Value> layers, std::string_view key,
                       std::string_view default_text);

// The value that decides `key` as LookupText finds it, whatever its kind, with the index of its
// layer in `*layer` (not null); nullptr when no layer holds the key.
const json::Value* DecidingValue(std::span<const json::Value> layers, std::string_view key,
                                 size_t* layer);

// "null", "a boolean", "a number", "a text", "a list", "an object": for messages.
const char* KindName(json::Value::Type type);

}  // namespace plek::conf
