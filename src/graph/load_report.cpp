#include "graph/load_report.h"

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

}  // namespace plek::graph
