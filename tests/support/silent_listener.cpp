#include "silent_listener.h"

namespace plek::testing {

SilentListener::SilentListener() : socket_(BindLoopback(/*listen=*/true)) {}

}  // namespace plek::testing
