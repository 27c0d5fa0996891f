#include "json/text_map.h"

#include <stdexcept>

#include "json/result.h"
#include "json/text_forms.h"

namespace plek::json {

TextMap::TextMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  for (const auto& [name, text] : entries) InsertOrAssign(name, text);
}

TextMap::TextMap(const std::unordered_map<std::string, std::string>& entries) {
  map_.reserve(entries.size());
  for (const auto& [name, text] : entries) InsertOrAssign(name, text);
}

TextMap::TextMap(const TextMap& other) {
  // Views into the other map's document must not be shared: copy every text.
  map_.reserve(other.map_.size());
  for (const auto& [name, text] : other.map_) InsertOrAssign(name, text);
}

TextMap& TextMap::operator=(const TextMap& other) {
  if (this != &other) *this = TextMap(other);
  return *this;
}

TextMap TextMap::FromMemberWalk(std::string document, std::string_view member) {
  TextMap map;
  map.document_ = std::make_unique<const std::string>(std::move(document));
  const auto add = [&map](const TextFormEntry& e) {
    std::string_view text = e.text;
    if (!e.text_stable && !text.empty()) text = map.owned_.emplace_back(std::move(*e.text_owner));
    map.map_.insert_or_assign(std::string(e.name), text);
    return true;
  };
  // One pass over a well-formed list; anything else is walked as the plain lookup finds it.
  if (!WalkMemberTextForms(*map.document_, member, add)) {
    map.map_.clear();
    map.owned_.clear();
    WalkTextForms(Lookup(*map.document_, member), add);
  }
  return map;
}

void TextMap::InsertOrAssign(std::string_view name, std::string_view text) {
  map_.insert_or_assign(std::string(name), Keep(text));
}

std::string_view TextMap::operator[](std::string_view name) const {
  const auto it = find(name);
  return it == end() ? std::string_view() : it->second;
}

std::string_view TextMap::at(std::string_view name) const {
  const auto it = find(name);
  if (it == end()) throw std::out_of_range("TextMap::at: no entry named " + std::string(name));
  return it->second;
}

bool TextMap::operator==(const TextMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& [name, text] : map_) {
    const auto it = other.map_.find(name);
    if (it == other.map_.end() || it->second != text) return false;
  }
  return true;
}

std::string_view TextMap::Keep(std::string_view text) {
  if (text.empty()) return std::string_view();
  return owned_.emplace_back(text);
}

}  // namespace plek::json
