// UTF-8 repair shared by the loggers and the JSON layer.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plek {

// The length (1..4) of the well-formed UTF-8 sequence at the start of `s`, or 0 when the first
// byte does not start one (overlong forms, encoded surrogates and values above U+10FFFF included).
// `s` must not be empty.
size_t ValidUtf8SequenceLength(std::string_view s);

// Appends `in` to `*out` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
void AppendRepairedUtf8(std::string_view in, std::string* out);

// Appends code point `cp` (at most U+10FFFF, not a surrogate) as UTF-8.
void AppendUtf8(uint32_t cp, std::string* out);

}  // namespace plek
