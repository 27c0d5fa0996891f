/*
 * Turns environment entries and JSON files into trees of the same shape, and searches a list of
 * such trees for a key. The FileLayer overloads share one path: the file is read up to the end of
 * its first value, parsed whole or for chosen members, and accepted if the top is an object or
 * null. Lookup goes from the last layer to the first and stops at the first one holding the whole
 * key, before the kind of the value is looked at.
 */
#include "conf/layers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/file.h"
#include "conf/first_value.h"

namespace plek::conf {

namespace {

// Empty parts are kept: "a__b" cut at '_' gives "a", "" and "b", and an empty text gives one empty
// part. The result is therefore never empty, which `path.back()` relies on. The parts are views
// into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

json::Value Text(std::string_view text) {
  json::Value value;
  value.type = json::Value::Type::kString;
  value.text = std::string(text);
  return value;
}

// The member `name` of object `*object`, added empty at the end when absent.
json::Value& Member(json::Value* object, std::string_view name) {
  if (json::Value* found = object->Find(name)) return *found;
  object->members.emplace_back(std::string(name), json::Value());
  return object->members.back().second;
}

// The text of `path` up to the end of its first JSON value: nothing after it is read, and a value
// that goes on past kMaxFileBytes fails.
Status ReadFirstValue(const std::string& path, std::string* text, FileProblem* problem) {
  // Opened here rather than by OpenRegularFile: a missing file must be told from one that is
  // there and cannot be read, which only the errno says.
  File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) {
    // Saved at once, because the calls that build the messages may change errno.
    const int err = errno;
    problem->failure =
        err == ENOENT || err == ENOTDIR ? FileFailure::kMissing : FileFailure::kUnreadable;
    problem->detail = std::strerror(err);
    return ErrnoStatus("open", path, err);
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) {
    const int err = errno;
    problem->failure = FileFailure::kUnreadable;
    problem->detail = std::strerror(err);
    return ErrnoStatus("stat", path, err);
  }
  // Checked on the open descriptor, so the file tested is the file read. A FIFO gets this far
  // because the open does not wait for a writer, and it is refused before any read.
  if (!S_ISREG(st.st_mode)) {
    problem->failure = FileFailure::kNotRegular;
    return Status::Error(path + ": not a regular file");
  }
  FirstValueScanner scanner;
  text->clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    // The file ended before the scanner saw an end. That is normal for a bare number such as 12
    // with nothing after it; an unclosed object also comes through here and is left to the parser.
    if (n == 0) return Status();
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      problem->failure = FileFailure::kUnreadable;
      problem->detail = std::strerror(err);
      return ErrnoStatus("read", path, err);
    }
    const std::string_view piece(buffer, static_cast<size_t>(n));
    const size_t end = scanner.Feed(piece);
    // kNotYet is the largest size_t, which substr cuts down to the length of the piece.
    text->append(piece.substr(0, end));  // all of it while the value goes on
    // Tested before `end`, so a value that finishes in this piece but past the cap fails too.
    // White space before the value counts, and `text` can exceed the cap by at most one buffer.
    if (text->size() > kMaxFileBytes) {
      problem->failure = FileFailure::kTooLarge;
      return Status::Error(path + ": the first value is larger than " +
                           std::to_string(kMaxFileBytes) + " bytes");
    }
    if (end != FirstValueScanner::kNotYet) return Status();
  }
}

// A file layer; with `keys`, only those members are kept, and of the others the first
// `max_others`, by name and kind alone.
Status FileLayerOf(const std::string& path, const std::span<const std::string_view>* keys,
                   size_t max_others, json::Value* out, FileProblem* problem) {
  *problem = FileProblem();
  std::string content;
  if (Status s = ReadFirstValue(path, &content, problem); !s.ok()) return s;
  json::Value value;
  const Status parsed = keys == nullptr
                            ? json::ParseFirstValue(content, &value)
                            : json::ParseFirstValueMembers(content, *keys, &value, max_others);
  if (!parsed.ok()) {
    // Only white space, or none: the parser reads no value at all.
    const bool blank = content.find_first_not_of(" \t\r\n") == std::string::npos;
    problem->failure = blank ? FileFailure::kEmpty : FileFailure::kMalformed;
    problem->detail = parsed.message();
    return Status::Error(path + ": " + parsed.message());
  }
  // A file holding just null becomes a layer without members: it counts as usable, and every
  // lookup passes on to the layer below.
  if (value.type == json::Value::Type::kNull) {
    value = json::Value();
    value.type = json::Value::Type::kObject;
  } else if (value.type != json::Value::Type::kObject) {
    problem->failure = FileFailure::kNotObject;
    problem->detail = KindName(value.type);
    return Status::Error(path + ": the first value is not an object");
  }
  *out = std::move(value);
  return Status();
}

}  // namespace

json::Value EnvironmentLayer(const std::vector<std::string>& environment,
                             std::string_view full_prefix, char separator) {
  json::Value root;
  root.type = json::Value::Type::kObject;
  for (const std::string& entry : environment) {
    const std::string_view view(entry);
    const size_t equals = view.find('=');
    const std::string_view name = view.substr(0, equals);
    if (!name.starts_with(full_prefix)) continue;
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : view.substr(equals + 1);

    // With the prefix "APP_" and the separator '_', "APP_DB_HOST=y" gives "db_host" and then the
    // path "db", "host". `key` has to live as long as `path`, whose parts point into it.
    const std::string key = AsciiLower(name.substr(full_prefix.size()));
    const std::vector<std::string_view> path = Split(key, separator);
    json::Value* object = &root;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      json::Value& next = Member(object, path[i]);
      // After "APP_DB=x", the entry "APP_DB_HOST=y" drops the text x and leaves
      // {"db":{"host":"y"}}. In the opposite order the object is replaced by the text x.
      if (next.type != json::Value::Type::kObject) {
        next = json::Value();
        next.type = json::Value::Type::kObject;
      }
      // Later steps add members below `next`, not beside it, so this pointer stays good for the
      // rest of the path.
      object = &next;
    }
    Member(object, path.back()) = Text(value);
  }
  return root;
}

Status FileLayer(const std::string& path, json::Value* out) {
  FileProblem problem;
  return FileLayerOf(path, nullptr, 0, out, &problem);
}

Status FileLayer(const std::string& path, json::Value* out, FileProblem* problem) {
  return FileLayerOf(path, nullptr, 0, out, problem);
}

Status FileLayer(const std::string& path, std::span<const std::string_view> keys, json::Value* out,
                 FileProblem* problem) {
  return FileLayerOf(path, &keys, kMaxOtherMembers, out, problem);
}

Status FileLayer(const std::string& path, std::span<const std::string_view> keys,
                 json::Value* out) {
  FileProblem problem;
  // Without a `problem` to fill, the caller gets no other members either: the limit is 0.
  return FileLayerOf(path, &keys, 0, out, &problem);
}

std::string LookupText(std::span<const json::Value> layers, std::string_view key,
                       std::string_view default_text) {
  size_t layer;
  const json::Value* value = DecidingValue(layers, key, &layer);
  // A deciding value of another kind does not send the search further down: with "debug" in the
  // system file and null in the local one, the result is the default.
  if (value != nullptr && value->type == json::Value::Type::kString) return value->text;
  return std::string(default_text);
}

const json::Value* DecidingValue(std::span<const json::Value> layers, std::string_view key,
                                 size_t* layer) {
  // Keys are cut at "." but variable names at their own separator, so a variable part "a.b" stays
  // one member that the key "a.b" does not reach.
  const std::vector<std::string_view> path = Split(key, '.');
  // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty list is
  // skipped without the unsigned index wrapping.
  for (size_t i = layers.size(); i-- > 0;) {
    const json::Value* value = &layers[i];
    for (std::string_view segment : path) {
      value = value->Find(segment);  // nullptr for a non-object as well
      if (value == nullptr) break;
    }
    if (value == nullptr) continue;
    *layer = i;
    // Points into `layers`, so it is good only while they live unchanged. When nothing is found,
    // `*layer` is left unwritten.
    return value;
  }
  return nullptr;
}

const char* KindName(json::Value::Type type) {
  switch (type) {
    case json::Value::Type::kNull:
      return "null";
    case json::Value::Type::kFalse:
    case json::Value::Type::kTrue:
      return "a boolean";
    case json::Value::Type::kNumber:
      return "a number";
    case json::Value::Type::kString:
      return "a text";
    case json::Value::Type::kArray:
      return "a list";
    case json::Value::Type::kObject:
      return "an object";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, a
  // compiler can warn when a new kind is not handled.
  return "a value";
}

}  // namespace plek::conf
