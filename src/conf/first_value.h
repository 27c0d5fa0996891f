// FirstValueScanner: finds where the first JSON value of a text ends while the text arrives in
// pieces, so that a reader can stop reading there instead of reading a whole file.
//
// It judges nothing (the parser does that afterwards). For well-formed JSON the end it finds is
// exactly the end of the first value; for any text, the first value parses from the bytes up to
// that end just as it does from the whole text. One scanner per text; no thread rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace plek::conf {

class FirstValueScanner {
 public:
  static constexpr size_t kNotYet = static_cast<size_t>(-1);

  // Scans the next piece of the text. Returns the offset within `piece` just past the end of the
  // first value, or kNotYet while the value may go on (a text that ends first is then whole). Once
  // an end was returned, further pieces return 0.
  size_t Feed(std::string_view piece);

 private:
  enum class State { kLeading, kNumber, kLiteral, kString, kContainer, kDone };

  State state_ = State::kLeading;
  size_t depth_ = 0;          // open containers
  size_t literal_bytes_ = 0;  // bytes of a bare word seen so far
  bool in_string_ = false;    // inside a string within a container
  bool escaped_ = false;      // the previous string byte was a backslash
};

}  // namespace plek::conf
