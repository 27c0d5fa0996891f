// What the inspector prints: the loaded graph and its load report as JSON, the diagnosis lines
// for standard error, and the exit status they add up to.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "graph/graph_fwd.h"
#include "run/run_sequence.h"

namespace plek::inspect {

inline constexpr int kExitLoaded = 0;
inline constexpr int kExitListFailed = 1;
inline constexpr int kExitUsage = 2;    // Also: the workflow is not in the list.
inline constexpr int kExitLeftOut = 3;  // Only with --strict.

// The sorted workflow names of the list.
std::vector<std::string> SortedNames(const graph::WorkspaceList& workspaces);

// The document on standard output: {"workflows": names, "graph": the lists and links,
// "report": the list request (with its "error" when it failed) and each component and dangling
// link end}, indented by two. A failed list request leaves the names and the lists empty.
// `shown_url` is the list request's URL as it may be shown (no password); `diagram` the --diagram
// file.
std::string InspectJson(const graph::Graph& g, const run::RunResult& result,
                        const std::string& shown_url, const std::string& workflow,
                        const std::string& diagram);
// As above, with `config` (a JSON object) as a fourth member, "config", after "report".
std::string InspectJson(const graph::Graph& g, const run::RunResult& result,
                        const std::string& shown_url, const std::string& workflow,
                        const std::string& diagram, const std::string& config);

// One line each (no newline) for what a user would want to know about a run that got the list:
// a list answer that was not 2xx, a missing workflow, a diagram that failed, and each component
// that was left out, skipped, answered with an error status or did not fit its record, links or
// components left out past their bound, and each link end that names no component. Control bytes
// from the catalog are escaped.
std::vector<std::string> Diagnosis(const run::RunResult& result, const std::string& workflow,
                                   const std::string& diagram);

// True when the load lost something: a component left out, skipped, answered with a status other
// than 2xx or with a mismatch, links or components left out past their bound, a link end naming
// no component, a diagram that failed.
bool LostSomething(const run::RunResult& result, const std::string& diagram);

}  // namespace plek::inspect
