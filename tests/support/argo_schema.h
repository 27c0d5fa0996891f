// The engine's own schema, pinned in tests/argo_schema, run over manifest files: each YAML file is
// read with PyYAML (a YAML 1.1 reader, as the engine's) into JSON, and node checks every one.
//
// One call per set of files; no thread rules beyond the file system's.
#pragma once

#include <string>
#include <vector>

namespace plek::testing {

struct SchemaVerdict {
  // Empty when the check ran; otherwise why it could not (no node, the schema not installed, a
  // file PyYAML could not read).
  std::string unavailable;
  int exit = -1;    // validate.mjs's status: 0 when every file was accepted.
  std::string out;  // One line per file: "valid FILE" or "refused FILE: why".
};

// Checks `yaml_files` (paths of manifests). The JSON forms are written beside them (FILE.json).
SchemaVerdict CheckWithArgoSchema(const std::vector<std::string>& yaml_files);

// True when the test command asked for the schema check (PLEK_REQUIRE_ARGO_SCHEMA), so that a
// check that cannot run fails rather than skips.
bool ArgoSchemaRequired();

}  // namespace plek::testing
