#include "service/journal_entry.h"

#include <cstdint>

#include "service/notify.h"

namespace plek::service {

std::string EncodeJournalEntry(std::span<const JournalField> fields) {
  std::string out;
  for (const JournalField& f : fields) {
    out += f.name;
    if (f.value.find('\n') == std::string::npos) {
      out += '=';
    } else {
      out += '\n';
      std::uint64_t size = f.value.size();
      for (int i = 0; i < 8; ++i, size >>= 8) out += static_cast<char>(size & 0xff);
    }
    out += f.value;
    out += '\n';
  }
  return out;
}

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

Status SendJournalEntry(std::string_view socket, std::span<const JournalField> fields) {
  // The same kind of socket as the notification's: one datagram to a unix path.
  return NotifyTo(socket, EncodeJournalEntry(fields));
}

}  // namespace plek::service
