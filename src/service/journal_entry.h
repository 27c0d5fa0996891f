// JournalEntry: a structured entry of the systemd journal, sent in the journal's own datagram
// protocol, so that a cause that the service's fixed output lines leave out still reaches the
// journal as an entry of its own (with its fields) when the service runs under it.
//
// The socket is a parameter, so that a test can read the entry on a socket of its own. Pure
// functions apart from SendJournalEntry, which sends one datagram; safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace plek::service {

// Where the journal takes entries on a systemd machine.
inline constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// The journal's priority for an error (syslog's "err").
inline constexpr int kErrorPriority = 3;

// One field: its name (upper-case letters, digits and "_", not starting with "_") and its value,
// any bytes.
struct JournalField {
  std::string name;
  std::string value;
};

// The datagram for `fields`, in order: "NAME=value\n" for a value without a line break, else
// "NAME\n", the value's length as 64-bit little-endian, the value and "\n".
std::string EncodeJournalEntry(std::span<const JournalField> fields);

// The entry for the cause of a fatal start: MESSAGE `cause`, PRIORITY 3, SYSLOG_IDENTIFIER
// "plek-scheduler", ERRNO `err` unless it is 0, and PLEK_CATALOG_URL `shown_url` (the caller hides
// a password in it).
std::vector<JournalField> FatalCauseEntry(std::string_view cause, int err,
                                          std::string_view shown_url);

// Sends the entry as one datagram to the unix socket at path `socket`.
[[nodiscard]] Status SendJournalEntry(std::string_view socket,
                                      std::span<const JournalField> fields);

}  // namespace plek::service
