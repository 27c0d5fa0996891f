// Gzip compression of answer bodies, for the catalog server's gzip answers.
//
// Pure function; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::catalog_server {

// `*out` becomes `data` in the gzip format (RFC 1952).
Status Gzip(std::string_view data, std::string* out);

}  // namespace plek::catalog_server
