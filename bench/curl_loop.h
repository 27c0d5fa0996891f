// The plain libcurl yardstick for loading: the same GETs over one reused easy handle, sending
// the headers our client sends (User-Agent "plek-scheduler/VERSION", "Accept-Encoding: gzip"
// with decoding on, no Accept, no Proxy-Connection, the cookies of earlier answers), each body
// read into one buffer and nothing else done with it.
//
// Not thread-safe; one thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/status.h"

namespace plek::bench {

struct CurlLoopOptions {
  bool no_signal = false;  // CURLOPT_NOSIGNAL: no signal handling around each transfer.
};

// GETs `base_url` + each of `paths` in order over one new easy handle (so one connection, kept
// alive). Fails on a transport error or a status other than 200. `*body_bytes` is the sum of the
// body sizes.
Status CurlLoop(const std::string& base_url, const std::vector<std::string>& paths,
                const CurlLoopOptions& options, size_t* body_bytes);

}  // namespace plek::bench
