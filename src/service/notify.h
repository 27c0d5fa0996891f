// Readiness for a service manager: the notification protocol by which a supervised service says
// that it has started (a datagram of "NAME=value" lines on a unix socket named by $NOTIFY_SOCKET).
//
// A socket name that starts with "/" is a path; one that starts with "@" is an abstract name, the
// "@" standing for the leading zero byte. Nothing else is accepted. Sending never blocks for long:
// the socket is a datagram socket and a full queue fails the send instead of waiting.
//
// No state of its own; safe from any thread while nothing changes the environment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace plek::service {

// Name of the variable that a service manager sets to the socket it listens on.
inline constexpr char kNotifySocketVariable[] = "NOTIFY_SOCKET";

// Sends `message` as one datagram to the socket named `socket` (see above). Fails for a name that
// is neither a path nor an abstract name, one too long for a socket address, or a socket that
// takes no datagram (nothing bound there, no permission, queue full).
[[nodiscard]] Status NotifyTo(std::string_view socket, std::string_view message);

// Sends `message` to $NOTIFY_SOCKET. When the variable is unset or empty nothing is sent and the
// result is ok: the service is not supervised that way.
[[nodiscard]] Status Notify(std::string_view message);

// True when $NOTIFY_SOCKET names a socket to tell: only then is there anyone to notify.
bool Supervised();

}  // namespace plek::service
