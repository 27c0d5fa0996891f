#include "handoff/argo_names.h"

#include <algorithm>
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
  std::string suffix = "-";
  suffix += std::to_string(n);
  std::string out = TrimDashes(label.substr(0, kMaxLabel - suffix.size()));
  out += suffix;
  return out;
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
  std::vector<std::string> labels;
  labels.reserve(keys.size());
  // Every plain label is taken before any suffix is chosen, so that no suffixed name takes the
  // plain name of a later key.
  std::set<std::string> taken(reserved.begin(), reserved.end());
  std::vector<bool> keeps(keys.size(), false);
  for (size_t i = 0; i < keys.size(); ++i) {
    labels.push_back(DnsLabel(keys[i]));
    if (!labels[i].empty()) keeps[i] = taken.insert(labels[i]).second;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keeps[i]) continue;
    const std::string base = labels[i].empty() ? DnsLabel(fallback) : labels[i];
    // With no plain use of the fallback yet, the first key without a label takes it as it is.
    if (labels[i].empty() && taken.insert(base).second) {
      labels[i] = base;
      continue;
    }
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
  return IsDnsSubdomain(text.substr(0, slash)) && IsLabelValue(text.substr(slash + 1));
}

bool IsExtendedResourceName(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || !IsLabelKey(text)) return false;
  const std::string_view domain = text.substr(0, slash);
  return domain != "kubernetes.io" && !domain.ends_with(".kubernetes.io");
}

}  // namespace plek::handoff
