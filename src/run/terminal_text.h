// Text from the catalog made safe to show on a terminal.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::run {

// `text` with each control byte written as an escape, so that it cannot move the cursor, retitle
// or clear the terminal: "\n", "\r", "\t", and "\xNN" for every other byte below 0x20 and for DEL;
// the C1 controls U+0080..U+009F in their UTF-8 form become "\u0080".."\u009f". Every other byte
// is kept, other UTF-8 and malformed bytes included.
std::string EscapeControlBytes(std::string_view text);

}  // namespace plek::run
