// Finding the end of an object or array without parsing it: the hot loop of the query result,
// which skips whole workflows of a large workspace list. It reads 64-byte blocks in 16-byte
// (SSE2) or 32-byte (AVX2) steps, or byte by byte, as block_width.h says.
//
// Lenient by design: it tracks strings (with their escapes) and bracket depth only, so it works
// on any text and never reads past `end`. Safe from any thread.
#pragma once

namespace plek::json::internal {

// The end of the object or array whose opening bracket is at `p` (just past its closing bracket),
// or nullptr when it is not closed before `end`. Brackets of either kind count alike.
const char* SkipContainer(const char* p, const char* end);

}  // namespace plek::json::internal
