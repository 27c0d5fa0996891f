// The floor that loading is measured against: the same GETs over one reused libcurl easy handle,
// each body read into a buffer and nothing else done with it.
//
// Not thread-safe; one thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/status.h"

namespace plek::bench {

// GETs `base_url` + each of `paths` in order over one new easy handle (so one connection, kept
// alive). Fails on a transport error or a status other than 200. `*body_bytes` is the sum of the
// body sizes.
Status FetchAll(const std::string& base_url, const std::vector<std::string>& paths,
                size_t* body_bytes);

}  // namespace plek::bench
