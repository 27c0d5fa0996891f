#include "service/journal_entry.h"

#include <sys/uio.h>

#include "base/file.h"

// Where in our source an entry was sent means nothing to an operator.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace plek::service {

std::vector<JournalField> FatalCauseEntry(std::string_view cause, int err,
                                          std::string_view shown_url) {
  std::vector<JournalField> fields = {
      {"MESSAGE", std::string(cause)},
      {"PRIORITY", std::to_string(kErrorPriority)},
      {"SYSLOG_IDENTIFIER", "plek-scheduler"},
  };
  if (err != 0) fields.push_back({"ERRNO", std::to_string(err)});
  fields.push_back({"PLEK_CATALOG_URL", std::string(shown_url)});
  return fields;
}

Status SendJournalEntry(std::span<const JournalField> fields) {
  // libsystemd takes each field as "NAME=value" and chooses the form a value with a line break
  // needs itself.
  std::vector<std::string> assignments;
  assignments.reserve(fields.size());
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  for (const JournalField& f : fields) {
    assignments.push_back(f.name + "=" + f.value);
    parts.push_back({.iov_base = assignments.back().data(), .iov_len = assignments.back().size()});
  }
  const int r = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  if (r < 0) return ErrnoStatus("sd_journal_sendv", kJournalSocket, -r);
  return Status();
}

}  // namespace plek::service
