// Running a piece of a test where the journal's socket directory is a directory of the test's
// own: a child process in a mount namespace of its own, where /run/systemd/journal is bound to
// that directory, so that what a client sends to the journal's fixed socket reaches a socket the
// test binds there. The host's mounts stay as they are.
//
// Needs root (CAP_SYS_ADMIN). Call from a test's own thread while no other thread runs.
#pragma once

#include <functional>
#include <string>

namespace plek::testing {

// The exit status when the namespace could not be set up (no privilege, for one).
inline constexpr int kNoJournalNamespace = 97;

// Runs `body` in a forked child whose /run/systemd/journal is `dir`, and returns the child's exit
// status: `body`'s result (0 to 96), kNoJournalNamespace when the namespace could not be set up,
// or -1 when the child did not start or ended by a signal.
int RunWithJournalDir(const std::string& dir, const std::function<int()>& body);

}  // namespace plek::testing
