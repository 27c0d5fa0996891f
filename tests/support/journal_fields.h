// Reading a datagram of the journal's native protocol back into its fields, as the journal
// does, for tests that receive entries on a socket of their own.
//
// Pure functions; no thread rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace plek::testing {

// The fields of a datagram in the journal's protocol; a field that does not parse ends the reading
// with a field "!" holding the rest.
inline std::map<std::string, std::string> JournalFields(const std::string& datagram) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  while (at < datagram.size()) {
    const size_t end = datagram.find('\n', at);
    const size_t equals = datagram.find('=', at);
    if (end == std::string::npos) break;
    if (equals != std::string::npos && equals < end) {
      fields[datagram.substr(at, equals - at)] = datagram.substr(equals + 1, end - equals - 1);
      at = end + 1;
      continue;
    }
    const std::string name = datagram.substr(at, end - at);
    if (end + 9 > datagram.size()) break;
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) {
      size = size << 8 | static_cast<unsigned char>(datagram[end + 1 + i]);
    }
    const size_t value = end + 9;
    if (value + size + 1 > datagram.size() || datagram[value + size] != '\n') break;
    fields[name] = datagram.substr(value, size);
    at = value + size + 1;
  }
  if (at < datagram.size()) fields["!"] = datagram.substr(at);
  return fields;
}

}  // namespace plek::testing
