// The process-wide set-up of libcurl, done once however many callers ask for it.
//
// Thread-safe.
#pragma once

#include "base/status.h"

namespace plek::http {

// Runs curl_global_init the first time it is called; every call returns that first outcome.
Status GlobalInit();

}  // namespace plek::http
