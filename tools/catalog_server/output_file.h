// The files the catalog server writes (its request log, its port file), opened without following
// a symbolic link: a link planted at that name must not send our lines to whatever it points at.
//
// Pure functions over the file system; thread-safe.
#pragma once

#include <string>

#include "base/file.h"
#include "base/status.h"

namespace plek::catalog_server {

// Opens `path` for writing, created with mode 0644 (less the umask) when missing, close-on-exec;
// `append` adds at the end, otherwise the file is emptied. Fails, naming `what` and `path`, when
// `path` is a symbolic link ("cannot open <what> <path>: it is a symbolic link") or cannot be
// opened. On failure `*out` is left as it was.
[[nodiscard]] Status OpenOutputFile(const std::string& what, const std::string& path, bool append,
                                    File* out);

// Writes `text` to `path` whole: into `path`.tmp first, then renamed over `path`, so a reader
// sees either nothing or all of it. Fails, naming `what`, when `path` or the temporary name is a
// symbolic link, or on any write error.
[[nodiscard]] Status ReplaceOutputFile(const std::string& what, const std::string& path,
                                       const std::string& text);

}  // namespace plek::catalog_server
