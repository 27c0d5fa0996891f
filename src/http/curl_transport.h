// The query client's own Transport, on libcurl.
//
// Every transfer runs on one libcurl easy handle, set up once; the multi handle that runs the
// transfers keeps the open connections, and a share handle the TLS sessions. The handle hands each
// head line to the write callback before libcurl stores it, which is how a folded first field line
// is stopped before libcurl 7.88 joins it to the previous transfer's freed last header (see
// answer.h). Beside the handles it keeps the answer that their callbacks fill, the gzip state, the
// prebuilt header lists, the base URL's parse and the last proxy and roots choice, so that a
// request under the same base costs no parsing or setting again.
//
// This header names no libcurl type, so the policy over hops compiles without libcurl's headers.
// Not thread-safe: one thread, one transfer at a time.
#pragma once

#include <memory>

#include "http/limits.h"
#include "http/transport.h"

namespace plek::http {

// A new libcurl transport under `limits`; its handles are made by the first Prepare.
std::unique_ptr<Transport> NewCurlTransport(const Limits& limits);

}  // namespace plek::http
