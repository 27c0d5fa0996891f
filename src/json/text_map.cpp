/*
 * Fills and compares a map whose texts are views, some into a document the map owns and some into
 * slots of its own. New entries are written through one setter, which keeps three things in step:
 * the entry's view, the slot behind it if it has one, and the byte count it returns. Filling from
 * a document moves that document into the map first, then walks it and adds up those counts to
 * stop at the bound.
 */
#include "json/text_map.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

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
  static_cast<void>(FromMemberWalk(std::move(document), member, UINT64_MAX, &map));
  return map;
}

Status TextMap::FromMemberWalk(std::string document, std::string_view member,
                               std::uint64_t max_bytes, TextMap* out) {
  TextMap map;
  map.document_ = std::make_unique<const std::string>(std::move(document));
  std::uint64_t used = 0;
  bool over = false;
  const auto add = [&](const TextFormEntry& e) {
    std::string* owner = e.text_stable || e.text.empty() ? nullptr : e.text_owner;
    bool added = false;
    // A text counts once it is stored; past the bound the walk stops there, so one text at most
    // is held beyond it.
    const std::int64_t grown = map.Set(e.name, e.text, owner, &added);
    used += static_cast<std::uint64_t>(grown);  // wraps back for a shorter text, as it should
    // A new two-byte name with a five-byte text of its own costs 2 + 96 here and 96 + 5 in Set,
    // 199 in all.
    if (added) used += e.name.size() + kEntryBytes;
    // The document counts first; when it is larger than the bound, the min leaves a budget of 0
    // instead of a subtraction that wraps.
    if (used > max_bytes - std::min(max_bytes, map.document_->size())) over = true;
    return !over;
  };
  // One pass over a well-formed list; anything else is walked as the plain lookup finds it.
  if (!WalkMemberTextForms(*map.document_, member, add) && !over) {
    // The pass given up may have stored entries already, so the second walk starts from an empty
    // map and a zero count. A walk that the bound stopped is not repeated.
    map.map_.clear();
    map.owned_.clear();
    used = 0;
    WalkTextForms(Lookup(*map.document_, member), add);
  }
  if (over) {
    return Status::Error("the workspace list takes more than " + std::to_string(max_bytes) +
                         " bytes in memory (names, texts and the document)");
  }
  *out = std::move(map);
  return Status();
}

void TextMap::InsertOrAssign(std::string_view name, std::string_view text) {
  // An empty text gets no slot, and Set drops the one the name had.
  std::string copy(text);
  bool added = false;
  static_cast<void>(Set(name, std::string_view(), text.empty() ? nullptr : &copy, &added));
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

std::int64_t TextMap::Set(std::string_view name, std::string_view text, std::string* owner,
                          bool* added) {
  const auto [it, inserted] = map_.try_emplace(std::string(name));
  *added = inserted;
  // The slot is keyed by the map's own copy of the name, as `name` may not outlive the call.
  const std::string_view key = it->first;
  std::int64_t grown = 0;
  if (owner != nullptr) {
    const auto [found, made] = owned_.try_emplace(key);
    std::string& slot = found->second;
    // A slot of its own costs about what an entry does.
    if (made) grown += static_cast<std::int64_t>(kEntryBytes);
    grown += static_cast<std::int64_t>(owner->size()) - static_cast<std::int64_t>(slot.size());
    slot = std::move(*owner);
    // Viewed only after the move, which can change the slot's buffer.
    it->second = slot;
    return grown;
  }
  if (const auto old = owned_.find(key); old != owned_.end()) {
    // A slot of 10 bytes that gives way to a view returns -(10 + 96) = -106.
    grown = -static_cast<std::int64_t>(old->second.size() + kEntryBytes);
    owned_.erase(old);
  }
  it->second = text;
  return grown;
}

}  // namespace plek::json
