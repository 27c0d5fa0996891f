/*
 * Words time bounds for failure messages; a bound of 1500 ms reads "1500 ms", while 30000 ms reads
 * "30 s".
 */
#include "http/hop.h"

namespace plek::http {

std::string DurationText(std::chrono::milliseconds bound) {
  if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
  return std::to_string(bound.count()) + " ms";
}

std::string RequestBoundText(std::chrono::milliseconds bound) {
  return "request not done within " + DurationText(bound) + ", redirects included";
}

}  // namespace plek::http
