// TextMap: names to texts, where a text that a JSON document already holds is kept as a view into
// that document, which the map owns, and only the others are stored on their own.
//
// Built for large documents such as a workspace list: the map costs little beside the document
// itself. A map is a plain value (copies and moves keep every entry valid); no thread rules
// beyond those of a std container.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace plek::json {

class TextMap {
 public:
  using Map = std::unordered_map<std::string, std::string_view>;
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using const_iterator = Map::const_iterator;
  using iterator = const_iterator;
  using size_type = Map::size_type;

  TextMap() = default;
  // A map holding copies of `entries`; a later name replaces an earlier.
  TextMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);
  // A map holding copies of a plain map's entries, for callers that built one.
  TextMap(const std::unordered_map<std::string, std::string>& entries);  // NOLINT: a copy, implicit
  TextMap(const TextMap& other);
  TextMap& operator=(const TextMap& other);
  TextMap(TextMap&&) noexcept = default;
  TextMap& operator=(TextMap&&) noexcept = default;
  ~TextMap() = default;

  // Takes `document` and maps each name of the walk over its top-level member `member` (Lookup,
  // then Walk) to the text form of that value, a later name replacing an earlier. Empty when the
  // document holds no such member.
  static TextMap FromMemberWalk(std::string document, std::string_view member);

  // Sets `name` to a copy of `text`.
  void InsertOrAssign(std::string_view name, std::string_view text);

  // The text under `name`; empty when there is none.
  std::string_view operator[](std::string_view name) const;
  // The text under `name`; throws std::out_of_range when there is none, as a std map does.
  std::string_view at(std::string_view name) const;

  // The same names with the same texts.
  bool operator==(const TextMap& other) const;

  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }
  const_iterator find(std::string_view name) const { return map_.find(std::string(name)); }
  size_type count(std::string_view name) const { return map_.count(std::string(name)); }
  size_type size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }

 private:
  // Stores `text` in the map's own space and returns the stored view.
  std::string_view Keep(std::string_view text);

  // On the heap so that moving the map leaves every view into it where it was.
  std::unique_ptr<const std::string> document_;
  // Texts that the document does not hold as they are; a deque never moves its elements.
  std::deque<std::string> owned_;
  Map map_;
};

}  // namespace plek::json
