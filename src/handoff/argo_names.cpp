/*
 * Makes names that Kubernetes and the workflow engine accept out of free text, and checks names
 * that are given ready-made. The makers replace or drop what doesn't fit instead of failing, so
 * different texts can end up as the same name or as an empty one. Unique settles both cases for
 * whole lists of keys, with the label function passed in. The checkers build on one another: a
 * subdomain is a row of labels, a label key may have a subdomain before its slash, and a resource
 * name is a label key with further conditions.
 */
#include "handoff/argo_names.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "base/ascii.h"

namespace plek::handoff {
namespace {

constexpr bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || IsAsciiDigit(c); }
constexpr bool IsAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

std::string TrimDashes(std::string text) {
  while (!text.empty() && text.back() == '-') text.pop_back();
  return text;
}

// `label` with "-<n>" after it, the label cut so that both fit in kMaxLabel bytes.
std::string Suffixed(const std::string& label, size_t n) {
  // The suffix length is known before the cut: a 63-byte label with n = 2 keeps 61 bytes and ends
  // in "-2". Trimming after the cut avoids a double dash where the two meet.
  std::string suffix = "-";
  suffix += std::to_string(n);
  std::string out = TrimDashes(label.substr(0, kMaxLabel - suffix.size()));
  out += suffix;
  return out;
}

// The keywords and the built-in functions, in lower case, of the language of the engine's
// dependency expressions: a task of that name would be read as one of them.
constexpr std::array<std::string_view, 67> kExpressionWords = {
    "abs",    "all",      "and",     "any",     "bitand",   "bitnand", "bitnot",   "bitor",
    "bitshl", "bitshr",   "bitushr", "bitxor",  "ceil",     "concat",  "contains", "count",
    "date",   "duration", "else",    "false",   "filter",   "find",    "first",    "flatten",
    "float",  "floor",    "get",     "if",      "in",       "int",     "join",     "jsonpath",
    "keys",   "last",     "len",     "let",     "lower",    "map",     "matches",  "max",
    "mean",   "median",   "min",     "nil",     "none",     "not",     "now",      "one",
    "or",     "reduce",   "repeat",  "replace", "reverse",  "round",   "sort",     "split",
    "sprig",  "string",   "sum",     "take",    "timezone", "trim",    "true",     "type",
    "uniq",   "upper",    "values"};

// Matches whole words in lower case, which is how DnsLabel leaves a label; "input" is not caught
// by "in".
bool IsExpressionWord(std::string_view label) {
  return std::find(kExpressionWords.begin(), kExpressionWords.end(), label) !=
         kExpressionWords.end();
}

// Works in two passes. Keys "A b", "a-b" and "a-b-2" have the labels a-b, a-b and a-b-2; the first
// and third keep theirs, and the second, finding a-b-2 taken, becomes a-b-3.
std::vector<std::string> Unique(const std::vector<std::string>& keys,
                                const std::vector<std::string>& reserved,
                                const std::function<std::string(std::string_view)>& label_of,
                                const std::string& fallback_label) {
  std::vector<std::string> labels;
  labels.reserve(keys.size());
  // Every plain label is taken before any suffix is chosen, so that no suffixed name takes the
  // plain name of a later key.
  std::set<std::string> taken(reserved.begin(), reserved.end());
  std::vector<bool> keeps(keys.size(), false);
  for (size_t i = 0; i < keys.size(); ++i) {
    labels.push_back(label_of(keys[i]));
    // The insertion fails for a label that is reserved or that an earlier key holds. An empty
    // label is never inserted, so its key goes on to the second pass.
    if (!labels[i].empty()) keeps[i] = taken.insert(labels[i]).second;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keeps[i]) continue;
    const std::string base = labels[i].empty() ? fallback_label : labels[i];
    // With no plain use of the fallback yet, the first key without a label takes it as it is.
    if (labels[i].empty() && taken.insert(base).second) {
      labels[i] = base;
      continue;
    }
    // Ends because each n gives a different candidate and `taken` is finite.
    for (size_t n = 2;; ++n) {
      std::string candidate = Suffixed(base, n);
      if (taken.insert(candidate).second) {
        labels[i] = std::move(candidate);
        break;
      }
    }
  }
  return labels;
}

}  // namespace

std::string DnsLabel(std::string_view text, size_t max) {
  std::string out;
  for (const char c : text) {
    const char lower = AsciiLower(c);
    if (IsLowerAlnum(lower)) {
      out.push_back(lower);
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  if (out.size() > max) out.resize(max);
  return TrimDashes(std::move(out));
}

std::vector<std::string> UniqueLabels(const std::vector<std::string>& keys,
                                      const std::vector<std::string>& reserved,
                                      std::string_view fallback) {
  // The lambda supplies the default `max`, which a plain pointer to DnsLabel would lose.
  return Unique(
      keys, reserved, [](std::string_view k) { return DnsLabel(k); }, DnsLabel(fallback));
}

std::string TaskLabel(std::string_view key) {
  std::string label = DnsLabel(key);
  // The empty test must come first, as front() needs a byte. "3d-scan" becomes "t-3d-scan" and
  // "in" becomes "t-in"; a key "t-in" has that label too, and Unique separates them.
  if (label.empty() || !(IsAsciiDigit(label.front()) || IsExpressionWord(label))) return label;
  return TrimDashes((kTaskPrefix + label).substr(0, kMaxLabel));
}

std::vector<std::string> UniqueTaskLabels(const std::vector<std::string>& keys,
                                          const std::vector<std::string>& reserved,
                                          std::string_view fallback) {
  // The fallback skips TaskLabel, so it must be a valid task name already. Suffixed names need no
  // second check: they keep their first byte, and no expression word holds a dash.
  return Unique(keys, reserved, &TaskLabel, std::string(fallback));
}

std::string LabelValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsAlnum(c) || c == '.' || c == '_' || c == '-') {
      // Unlike in DnsLabel, case and the input's own dashes are kept, so "a--b" stays as it is.
      out.push_back(c);
    } else if (out.empty() || out.back() != '-') {
      out.push_back('-');
    }
  }
  // The cut comes before the ends are stripped, so stripped leading bytes count towards the 63.
  // "__v1.2 (beta)" becomes "__v1.2-beta-" and then "v1.2-beta".
  if (out.size() > kMaxLabel) out.resize(kMaxLabel);
  const auto first = std::find_if(out.begin(), out.end(), IsAlnum);
  out.erase(out.begin(), first);
  while (!out.empty() && !IsAlnum(out.back())) out.pop_back();
  return out;
}

std::string EnvNameFault(std::string_view name) {
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "has a name with a control byte: no cluster takes it";
    if (byte >= 0x80) return "has a name with a byte outside ASCII: no cluster takes it";
    if (c == '=') return "has a name with \"=\": no cluster takes it";
  }
  // Runs only after the whole name has passed the stricter loop, so "1=x" is reported for its "="
  // and not for its digit.
  bool plain = !name.empty() && !IsAsciiDigit(name.front());
  for (const char c : name) plain = plain && (IsAlnum(c) || c == '-' || c == '.' || c == '_');
  if (plain) return "";
  return "has a name that begins with a digit or holds a byte outside [-._a-zA-Z0-9]: clusters "
         "before Kubernetes 1.32 refuse it";
}

// Length is kept, one byte for one. Different keys can meet: "a-b" and "a.b" both give "A_B".
std::string EnvKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    out.push_back((upper >= 'A' && upper <= 'Z') || IsAsciiDigit(upper) || upper == '_' ? upper
                                                                                        : '_');
  }
  return out;
}

bool IsLabelValue(std::string_view text) {
  if (text.empty() || text.size() > kMaxLabel) return false;
  if (!IsAlnum(text.front()) || !IsAlnum(text.back())) return false;
  for (const char c : text) {
    if (!IsAlnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool IsDnsLabel(std::string_view text) {
  if (text.empty() || text.size() > kMaxLabel) return false;
  if (!IsLowerAlnum(text.front()) || !IsLowerAlnum(text.back())) return false;
  for (const char c : text) {
    if (!IsLowerAlnum(c) && c != '-') return false;
  }
  return true;
}

bool IsDnsSubdomain(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  // The end itself counts as a start, so that a closing dot leaves an empty last label, which is
  // refused: "a." fails, while "a.b" stops after "b".
  while (start <= text.size()) {
    const size_t dot = std::min(text.find('.', start), text.size());
    if (!IsDnsLabel(text.substr(start, dot - start))) return false;
    start = dot + 1;
  }
  return true;
}

bool IsWorkflowName(std::string_view text) {
  return text.size() <= kMaxLabel && IsDnsSubdomain(text);
}

bool IsLabelKey(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return IsLabelValue(text);
  // Only the first slash splits; a second falls into the name part, which refuses it. An empty
  // prefix fails too.
  return IsDnsSubdomain(text.substr(0, slash)) && IsLabelValue(text.substr(slash + 1));
}

bool IsExtendedResourceName(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || !IsLabelKey(text)) return false;
  // Its quota name "requests.<text>" must be a label key as well.
  constexpr size_t kQuotaPrefix = sizeof("requests.") - 1;
  // The prefix may have at most 253 - 9 = 244 bytes; for "nvidia.com/gpu" the sum is 10 + 9 = 19.
  // The part after the slash is the same in the quota name and needs no new check.
  return text.find("kubernetes.io/") == std::string_view::npos && slash + kQuotaPrefix <= 253;
}

}  // namespace plek::handoff
