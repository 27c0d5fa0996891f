// JournalEntry: a structured entry of the systemd journal, so that a cause that the service's
// fixed output lines leave out still reaches the journal as an entry of its own (with its fields)
// when the service runs under it.
//
// The fields are chosen by a pure function; SendJournalEntry hands them to libsystemd, which
// writes them to the journal's socket (kJournalSocket) and passes an entry too large
// for one datagram in a memory file. A library of its own, so that only the service links
// libsystemd. Safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace plek::service {

// Where libsystemd sends entries.
inline constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// The journal's priority for an error (syslog's "err").
inline constexpr int kErrorPriority = 3;

// One field: its name (upper-case letters, digits and "_", not starting with "_") and its value,
// any bytes.
struct JournalField {
  std::string name;
  std::string value;
};

// The entry for the cause of a fatal start: MESSAGE `cause`, PRIORITY 3, SYSLOG_IDENTIFIER
// "plek-scheduler", ERRNO `err` unless it is 0, and PLEK_CATALOG_URL `shown_url` (the caller hides
// a password in it).
std::vector<JournalField> FatalCauseEntry(std::string_view cause, int err,
                                          std::string_view shown_url);

// Sends the entry to the journal, its fields in order. Ok, and nothing sent, when no journal
// listens (its socket is absent); fails when the journal's socket takes no entry.
[[nodiscard]] Status SendJournalEntry(std::span<const JournalField> fields);

}  // namespace plek::service
