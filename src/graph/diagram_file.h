// Writing the workflow's diagram file.
//
// Safe from any thread, though two writers of the same path race as files do.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::graph {

// The name of the diagram file, in the working directory.
inline constexpr char kDiagramFileName[] = "graph.xml";

// Writes `bytes` to `path` exactly as they are. A new file is created with mode 0660 as reduced by
// the umask; an existing one is truncated and keeps its mode; a symbolic link is followed. The
// open never blocks: a FIFO without a reader fails at once. Fails with the errno text of the
// open, write or close that failed.
Status WriteDiagramFile(const std::string& path, std::string_view bytes);

}  // namespace plek::graph
