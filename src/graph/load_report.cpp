/*
 * Puts a load's results into short text: a fixed word per outcome and a bounded excerpt of a JSON
 * value.
 */
#include "graph/load_report.h"

#include "json/result.h"

namespace plek::graph {

const char* OutcomeName(ComponentOutcome outcome) {
  switch (outcome) {
    case ComponentOutcome::kLoaded:
      return "loaded";
    case ComponentOutcome::kLeftOut:
      return "left out";
    case ComponentOutcome::kSkipped:
      return "skipped";
  }
  return "";
}

std::string FoundValue(std::string_view text, size_t offset) {
  if (offset >= text.size()) return "";
  const std::string_view value = json::Parse(text.substr(offset)).raw();
  if (value.size() <= kFoundBytes) return std::string(value);
  // The mark comes on top of the cut, so a 50-byte value gives 43 bytes.
  return std::string(value.substr(0, kFoundBytes)) + "...";
}

}  // namespace plek::graph
