// Text from the catalog made safe to show on a terminal or to write into the journal.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace plek::run {

// `text` with each control byte written as an escape, so that it cannot move the cursor, retitle
// or clear the terminal: "\n", "\r", "\t", and "\xNN" for every other byte below 0x20 and for DEL;
// the C1 controls U+0080..U+009F in their UTF-8 form become "\u0080".."\u009f". So do, as
// "\uNNNN", the layout controls that break or reorder a line: U+2028 and U+2029, the direction
// marks U+061C, U+200E and U+200F, the embeddings and overrides U+202A..U+202E and the isolates
// U+2066..U+2069. Every other byte is kept, other UTF-8 and malformed bytes included.
std::string EscapeControlBytes(std::string_view text);

// Whether `fd` is the journal's stream as `journal_stream` names it: "DEV:INODE" in decimal, as
// systemd sets $JOURNAL_STREAM (null when unset), matching the device and inode of `fd`. The
// journal takes each line as an entry of its own, so a line break in catalog text there forges
// one.
bool IsJournalStream(int fd, const char* journal_stream);

// Whether text from the catalog written to `fd` needs EscapeControlBytes: on a terminal or into
// the journal. `journal_stream` as above.
bool NeedsEscapes(int fd, const char* journal_stream);

}  // namespace plek::run
