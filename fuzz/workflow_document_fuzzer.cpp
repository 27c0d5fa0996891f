// Fuzzes the one-pass reading of a workflow document: for any text it finds exactly the members
// that a lookup by name finds, kind and raw text alike. And the terminal escaping of catalog
// text: whatever comes in, no control byte (C0, DEL, or a C1 control in UTF-8) goes out, and text
// without any comes out unchanged.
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

bool IsControlAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7f) return true;
  return c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(s[i + 1]) <= 0x9f;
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
