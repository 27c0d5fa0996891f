// The process-wide set-up of libcurl, done once however many callers ask for it. Its one caller
// is the client's exchange, before any libcurl handle is made: the programs need not call it, and
// a failed set-up comes back as that request's failure.
//
// Thread-safe.
#pragma once

#include "base/status.h"

namespace plek::http {

// Runs curl_global_init the first time it is called; every call returns that first outcome.
Status GlobalInit();

}  // namespace plek::http
