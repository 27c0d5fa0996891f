// Generated catalogs for the benchmarks: computing records of about 1 KB shaped like the catalog's
// answers, a workflow that references N of them, and a large workspace list.
//
// Everything is a pure function of its arguments, so the loader and the bare transport loop ask
// for the same URLs and the same bodies. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/status.h"

namespace plek::bench {

// The workflow of a load catalog, in its workspace list.
inline constexpr char kLoadWorkflow[] = "bench-alpr";

// The catalog id of computing record `i`: 24 hexadecimal digits, like the catalog's own.
std::string ComputingId(size_t i);

// Computing record `i` as the catalog serves it, about 1 KB, pretty-printed.
std::string ComputingRecord(size_t i);

// A computing record as a catalog may answer it, with members that no field takes ("referenceID",
// an object of "tags"), pretty-printed.
const std::string& ComputingRecordWithUnknownMembers();

// The name that the workflow's component `i` gives over the catalog's.
std::string ComponentName(size_t i);

// The image that computing record `i` names; the workflow leaves it alone.
std::string ComputingImage(size_t i);

// A workspace list holding kLoadWorkflow with components "c-0" .. "c-<n-1>", component i
// referencing record i and overlaying its name and GPU count, and n - 1 links chaining them.
std::string LoadWorkspaceList(size_t n);

// The paths, relative to the base URL, that loading LoadWorkspaceList(n) requests, in order.
std::vector<std::string> LoadPaths(size_t n);

// Writes computing records 0 .. n-1 as `dir`/<id>.json.
Status WriteComputingRecords(const std::string& dir, size_t n);

// The shapes of the hand-off rows, each a workflow kLoadWorkflow whose computing components all
// reference ComputingRecord(0):
//   kChain  "c-0" -> "c-1" -> ... -> "c-<n-1>"
//   kCircle "t-0" .. "t-<n-1>", each writing and reading the data component "d": one circle
//   kFan    "p-0" .. "p-<n-1>" writing the storage "store", which "c-0" .. "c-<n-1>" read
enum class HandoffShape { kChain, kCircle, kFan };

// The workspace list of `shape` with `n` as above.
std::string HandoffWorkspaceList(HandoffShape shape, size_t n);

// Writes the records the hand-off lists reference under `dir`: computing/, data/ and storage/.
Status WriteHandoffRecords(const std::string& dir);

// Workflow `i` of the large workspace list ("flow-<i>"): a diagram, components of each kind and
// links, about 3 KB.
std::string LargeWorkflow(size_t i);

// A workspace list of at least `min_bytes` bytes made of LargeWorkflow(0), LargeWorkflow(1), ...,
// every tenth given as a JSON string rather than an object. `*workflows` is their count.
std::string LargeWorkspaceList(size_t min_bytes, size_t* workflows);

// `text` without the white space outside its strings.
std::string CompactJson(const std::string& text);

// Writes `content` to `path`, replacing it.
Status WriteFile(const std::string& path, const std::string& content);

}  // namespace plek::bench
