// VersionText: what every program of the project prints for --version, in the GNU form: the
// program's name and version, the copyright line and the licence.
//
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek {

// The --version text of `program` (its installed name) at this build's version, five lines, each
// ending with a newline.
std::string VersionText(std::string_view program);

}  // namespace plek
