/*
 * Finds the end of a value byte by byte with a state machine whose state outlives each call, so a
 * string, an escape or a bare word may be split between pieces. The first byte that is not white
 * space picks the state, and each state has its own rule for the end.
 */
#include "conf/first_value.h"

#include "base/ascii.h"
#include "json/json_bytes.h"

namespace plek::conf {
namespace {

using json::IsJsonSpace;

// "false" is the longest of the bare words; whatever follows them does not change their parse.
constexpr size_t kLongestLiteral = 5;

}  // namespace

size_t FirstValueScanner::Feed(std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    switch (state_) {
      case State::kLeading:
        if (IsJsonSpace(c)) break;
        if (c == '{' || c == '[') {
          state_ = State::kContainer;
          depth_ = 1;
        } else if (c == '"') {
          state_ = State::kString;
        } else if (c == '-' || IsAsciiDigit(c)) {
          state_ = State::kNumber;
        } else {
          state_ = State::kLiteral;
          literal_bytes_ = 1;
        }
        break;
      case State::kNumber:
        if (json::IsJsonNumberByte(c)) break;
        // The byte that ends a number is not part of it: "12" and then "," as two pieces give
        // kNotYet and then 0.
        state_ = State::kDone;
        return i;
      case State::kLiteral:
        // Bytes are counted, not compared: "null,1" ends at 5, comma included.
        if (literal_bytes_ == kLongestLiteral) {
          state_ = State::kDone;
          return i;
        }
        ++literal_bytes_;
        break;
      case State::kString:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          state_ = State::kDone;
          return i + 1;
        }
        break;
      case State::kContainer:
        if (in_string_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            in_string_ = false;
          }
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          // Bracket kinds are not matched, only counted. In {"a":"}"} the quoted brace is skipped
          // through in_string_, so the end is 9.
          if (--depth_ == 0) {
            state_ = State::kDone;
            return i + 1;
          }
        }
        break;
      case State::kDone:
        return 0;
    }
  }
  if (state_ == State::kDone) return 0;
  // A bare word of full length ends with the piece.
  if (state_ == State::kLiteral && literal_bytes_ == kLongestLiteral) {
    state_ = State::kDone;
    return piece.size();
  }
  return kNotYet;
}

}  // namespace plek::conf
