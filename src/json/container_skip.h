// Finding the end of an object or array without parsing it: the hot loop of the query result,
// which skips whole workflows of a large workspace list.
//
// Lenient by design: it tracks strings (with their escapes) and bracket depth only, so it works
// on any text and never reads past `end`. Safe from any thread.
#pragma once

namespace plek::json::internal {

// The end of the object or array whose opening bracket is at `p` (just past its closing bracket),
// or nullptr when it is not closed before `end`. Brackets of either kind count alike.
const char* SkipContainer(const char* p, const char* end);

// Forces the narrower block reader even where the CPU has a wider one, so tests and fuzzers can
// cover both. Not for production use.
void SetWideBlocksForTesting(bool wide);

}  // namespace plek::json::internal
