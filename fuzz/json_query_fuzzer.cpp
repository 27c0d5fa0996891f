// Fuzzes the query result on arbitrary text: lookup, walk, text form and string value must stay
// inside the text, and on well-formed text agree with the strict tree reader.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/block_width.h"
#include "json/container_skip.h"
#include "json/json_bytes.h"
#include "json/result.h"
#include "json/scanner.h"
#include "json/text_forms.h"
#include "json/text_map.h"
#include "json/tree.h"

namespace {

using plek::json::Kind;
using plek::json::Result;
using plek::json::Value;
using plek::json::internal::BlockWidth;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A number's text form is its raw text when that is an integer as written; otherwise the fewest
// plain decimal digits (no exponent, no trailing zero) that read back as the same double.
void CheckNumberText(const Result& r) {
  if (r.kind() != Kind::kNumber) return;
  size_t error_at = 0;
  const std::string raw(r.raw());
  if (!plek::json::internal::ValidateText(raw, &error_at)) return;  // lenient extent of bad text
  const std::string text = r.Text();
  if (raw.find_first_of(".eE") == std::string::npos) {
    Check(text == raw);
    return;
  }
  const double want = std::strtod(raw.c_str(), nullptr);
  if (std::isinf(want)) {
    Check(text == (want > 0 ? "+Inf" : "-Inf"));
    return;
  }
  Check(text.find_first_of("eE+") == std::string::npos);
  if (text.find('.') != std::string::npos) Check(text.back() != '0' && text.back() != '.');
  const double got = std::strtod(text.c_str(), nullptr);
  Check(std::memcmp(&got, &want, sizeof got) == 0);  // -0 and 0 apart too
  // Every double reads back from 17 significant digits, so the shortest form never needs more;
  // the exact binary value of a large or tiny double does.
  std::string significant;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && !(significant.empty() && c == '0')) significant += c;
  }
  while (!significant.empty() && significant.back() == '0') significant.pop_back();
  Check(significant.size() <= 17);
}

void Touch(const Result& r) {
  CheckNumberText(r);
  (void)r.Text();
  (void)r.String();
  (void)r.Lookup("a");
}

// On well-formed text the walk must see exactly what the tree holds.
void CompareWithTree(const Result& r, const Value& v) {
  switch (v.type) {
    case Value::Type::kString:
      Check(r.kind() == Kind::kString && r.String() == v.text && r.Text() == v.text);
      return;
    case Value::Type::kNumber:
      Check(r.kind() == Kind::kNumber && r.raw() == v.text);
      return;
    case Value::Type::kArray: {
      size_t k = 0;
      r.Walk([&](std::string_view name, const Result& e) {
        Check(name.empty() && k < v.elements.size());
        CompareWithTree(e, v.elements[k++]);
        return true;
      });
      Check(k == v.elements.size());
      return;
    }
    case Value::Type::kObject: {
      std::vector<std::string> first_seen;
      r.Walk([&](std::string_view name, const Result& e) {
        const Value* member = v.Find(name);
        Check(member != nullptr);
        bool seen = false;
        for (const auto& s : first_seen) seen = seen || s == name;
        if (!seen) {
          first_seen.emplace_back(name);
          Check(r.Lookup(name).raw() == e.raw());
        }
        (void)e.Text();
        return true;
      });
      Check(first_seen.size() == v.members.size());
      return;
    }
    default:
      Check(r.exists() && r.kind() != Kind::kJson);
      return;
  }
}

// The text-form walk makes the plain walk's calls with each value's text form, and a view it calls
// stable lies in the document or is one of the fixed words.
void CompareTextForms(const Result& r, std::string_view doc) {
  std::vector<std::pair<std::string, std::string>> plain;
  r.Walk([&](std::string_view name, const Result& v) {
    plain.emplace_back(std::string(name), v.Text());
    return true;
  });
  size_t k = 0;
  const auto inside = [&](std::string_view v) {
    return v.empty() || (v.data() >= doc.data() && v.data() + v.size() <= doc.data() + doc.size());
  };
  plek::json::WalkTextForms(r, [&](const plek::json::TextFormEntry& e) {
    Check(k < plain.size() && e.name == plain[k].first && e.text == plain[k].second);
    Check(!e.name_stable || inside(e.name));
    Check(!e.text_stable || inside(e.text) || e.text == "true" || e.text == "false");
    Check((e.text_owner == nullptr) == e.text_stable);
    Check(e.text_owner == nullptr || *e.text_owner == e.text);
    ++k;
    return true;
  });
  Check(k == plain.size());
}

// The workspace-style map, made in one pass where it can be, holds what the plain lookup, walk
// and text form give; and a one-pass walk that says it was made made the same calls.
void CompareMemberMap(std::string_view doc) {
  std::unordered_map<std::string, std::string> want;
  std::vector<std::pair<std::string, std::string>> plain;
  plek::json::Lookup(doc, "a").Walk([&](std::string_view name, const Result& v) {
    want.insert_or_assign(std::string(name), v.Text());
    plain.emplace_back(std::string(name), std::string(v.raw()));
    return true;
  });
  Check(plek::json::TextMap::FromMemberWalk(std::string(doc), "a") == plek::json::TextMap(want));
  std::vector<std::pair<std::string, std::string>> once;
  const bool made =
      plek::json::WalkMemberObject(doc, "a", [&](std::string_view name, const Result& v) {
        once.emplace_back(std::string(name), std::string(v.raw()));
        return true;
      });
  Check(!made || once == plain);
}

// What a block reader found where the text starts at `p`: the container's end after a bracket,
// the end of the white-space run at a space, the three string stops after a quote.
struct BlockReads {
  const char* found[3] = {};
  bool operator==(const BlockReads&) const = default;
};

BlockReads ReadBlocks(const char* p, const char* end) {
  using plek::json::internal::FindStringStop;
  using plek::json::internal::StringStop;
  BlockReads r;
  if (*p == '{' || *p == '[') {
    r.found[0] = plek::json::internal::SkipContainer(p, end);
  } else if (*p == '"') {
    r.found[0] = FindStringStop<StringStop::kControl>(p + 1, end);
    r.found[1] = FindStringStop<StringStop::kHigh>(p + 1, end);
    r.found[2] = FindStringStop<StringStop::kAny>(p + 1, end);
  } else {
    r.found[0] = plek::json::internal::SkipSpaceRun(p, end);
  }
  return r;
}

// The block readers of every width agree with the byte loop on the first few brackets, white
// space runs and strings of the text, then `chosen` is put back.
void CompareBlockWidths(std::string_view doc, BlockWidth chosen) {
  const char* begin = doc.data();
  const char* end = begin + doc.size();
  constexpr BlockWidth kWidths[] = {BlockWidth::kScalar, BlockWidth::kSse2, BlockWidth::kAvx2};
  int brackets = 0;
  int runs = 0;
  int quotes = 0;
  for (const char* p = begin; p != end && (brackets < 8 || runs < 8 || quotes < 8); ++p) {
    if (*p == '{' || *p == '[') {
      if (brackets++ >= 8) continue;
    } else if (*p == '"') {
      if (quotes++ >= 8) continue;
    } else if (plek::json::IsJsonSpace(*p) && (p == begin || !plek::json::IsJsonSpace(p[-1]))) {
      if (runs++ >= 8) continue;
    } else {
      continue;
    }
    BlockReads want;
    for (const BlockWidth width : kWidths) {
      plek::json::internal::SetBlockWidthForTesting(width);
      const BlockReads got = ReadBlocks(p, end);
      if (width == BlockWidth::kScalar) want = got;
      Check(got == want);
    }
  }
  plek::json::internal::SetBlockWidthForTesting(chosen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each block width of the block readers (containers, white space, string stops) gets its share
  // of inputs (the widest this CPU runs stands in for one it lacks).
  const BlockWidth chosen = plek::json::internal::SetBlockWidthForTesting(
      static_cast<BlockWidth>(size > 0 ? data[size - 1] % 3 : 0));
  // A heap copy of exactly `size` bytes, so that any overread hits the sanitizer's redzone.
  std::vector<char> heap(data, data + size);
  const std::string_view doc(heap.data(), heap.size());
  CompareBlockWidths(doc, chosen);
  const Result top = plek::json::Parse(doc);
  Touch(top);
  Touch(plek::json::Lookup(doc, "a"));
  Touch(plek::json::Lookup(doc, ""));
  CompareTextForms(top, doc);
  CompareMemberMap(doc);
  CompareTextForms(plek::json::Lookup(doc, "a"), doc);
  top.Walk([](std::string_view, const Result& r) {
    Touch(r);
    r.Walk([](std::string_view, const Result& inner) {
      Touch(inner);
      return true;
    });
    return true;
  });
  size_t error_at = 0;
  if (plek::json::internal::ValidateText(doc, &error_at)) {
    Value tree;
    Check(plek::json::ParseFirstValue(doc, &tree).ok());
    CompareWithTree(top, tree);
  }
  return 0;
}
