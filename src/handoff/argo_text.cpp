/*
 * Finds template tags and blanks in manifest texts and doubles their dollar signs. EngineTag goes
 * from one pair of opening braces to the next and lets StartsTag judge what follows each. Its
 * result is a view into the caller's text, so that text must outlive it. The blank checks share
 * one ASCII test, and the one for the ends adds the wide table.
 */
#include "handoff/argo_text.h"

#include <array>

#include "base/ascii.h"

namespace plek::handoff {
namespace {

constexpr bool IsAsciiBlank(char c) { return kAsciiWhitespace.find(c) != std::string_view::npos; }

// What a simple tag begins with, after blanks, when the engine acts on it. "item" has no dot:
// the engine's check takes "items" for it too.
constexpr std::array<std::string_view, 10> kVariableStarts = {
    "item",   "workflow.", "inputs.", "outputs.",   "steps.",
    "tasks.", "pod.",      "node.",   "lastRetry.", "retries"};

// Unicode's white space above ASCII, in UTF-8.
constexpr std::array<std::string_view, 19> kWideBlanks = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

bool StartsTag(std::string_view rest) {
  // An expression: "=" right after the braces.
  if (rest.starts_with('=')) return true;
  while (!rest.empty() && IsAsciiBlank(rest.front())) rest.remove_prefix(1);
  for (const std::string_view start : kVariableStarts) {
    if (rest.starts_with(start)) return true;
  }
  return false;
}

}  // namespace

std::string_view EngineTag(std::string_view text) {
  // The search resumes one byte on, not two, so that overlapping braces are tried: in "{{{item}}"
  // the pair at 0 is followed by "{item" and fails, then the pair at 1 gives "{{item}}".
  for (size_t open = text.find("{{"); open != std::string_view::npos;
       open = text.find("{{", open + 1)) {
    if (!StartsTag(text.substr(open + 2))) continue;
    const size_t close = text.find("}}", open + 2);
    return text.substr(open,
                       close == std::string_view::npos ? std::string_view::npos : close + 2 - open);
  }
  return {};
}

std::string KubernetesLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // "$(A)" becomes "$$(A)", and "$$" becomes "$$$$".
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

bool HasAsciiBlank(std::string_view text) {
  for (const char c : text) {
    if (IsAsciiBlank(c)) return true;
  }
  return false;
}

bool HasBlankAtAnEnd(std::string_view text) {
  if (text.empty()) return false;
  if (IsAsciiBlank(text.front()) || IsAsciiBlank(text.back())) return true;
  // These blanks take two or three bytes each, so the single-byte test above cannot match them.
  for (const std::string_view b : kWideBlanks) {
    if (text.starts_with(b) || text.ends_with(b)) return true;
  }
  return false;
}

}  // namespace plek::handoff
