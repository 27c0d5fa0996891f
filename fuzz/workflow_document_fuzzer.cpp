// Fuzzes the one-pass reading of a workflow document: for any text it finds exactly the members
// that a lookup by name finds, kind and raw text alike. And the terminal escaping of catalog
// text: whatever comes in, no control (C0, DEL, a C1 control in UTF-8, or a Unicode line break or
// direction control) goes out, and text without any comes out unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/resource_path.h"
#include "fuzz_check.h"
#include "graph/workflow_document.h"
#include "json/result.h"
#include "run/terminal_text.h"

namespace {

void CheckSame(const plek::json::Result& got, const plek::json::Result& want) {
  CHECK(got.kind() == want.kind());
  CHECK(got.raw() == want.raw());
  CHECK(got.raw().empty() || got.raw().data() == want.raw().data());
}

// The byte at `i` of `s` starts a control: C0, DEL, a C1 control in UTF-8, or one of the Unicode
// controls that break or reorder a line (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to
// U+2069).
bool IsControlAt(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned c = at(i);
  if (c < 0x20 || c == 0x7f) return true;
  if (c == 0xc2) return at(i + 1) >= 0x80 && at(i + 1) <= 0x9f;
  if (c == 0xd8) return at(i + 1) == 0x9c;
  if (c != 0xe2) return false;
  const unsigned b1 = at(i + 1);
  const unsigned b2 = at(i + 2);
  if (b1 == 0x80) return b2 == 0x8e || b2 == 0x8f || (b2 >= 0xa8 && b2 <= 0xae);
  return b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const plek::graph::WorkflowDocument doc = plek::graph::ReadWorkflowDocument(text);
  CheckSame(doc.diagram, plek::json::Lookup(text, "MxgraphXML"));
  CheckSame(doc.links, plek::json::Lookup(text, "link"));
  for (const plek::catalog::ResourceKind kind : plek::catalog::kResourceKinds) {
    CheckSame(doc.Components(kind), plek::json::Lookup(text, plek::catalog::KindName(kind)));
  }

  const std::string shown = plek::run::EscapeControlBytes(text);
  bool had_control = false;
  for (size_t i = 0; i < text.size(); ++i) had_control = had_control || IsControlAt(text, i);
  for (size_t i = 0; i < shown.size(); ++i) CHECK(!IsControlAt(shown, i));
  if (!had_control) CHECK(shown == text);
  return 0;
}
