/*
 * Maps request paths to files of a catalog directory and caches what they hold. NameFor is the
 * single place that decides which paths are valid; CatalogFileFor and CanonicalCatalogPath both
 * build on it, so a file name and its cache key come from the same decoded id. CatalogCache::Find
 * looks up the key first and reads the file only on a miss.
 */
#include "catalog_server/catalog_files.h"

#include <array>
#include <limits>
#include <memory>

#include "base/hex.h"
#include "base/read_file.h"

namespace plek::catalog_server {

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "a%4" the escape starts at index 1 and 1 + 2 reaches the size
    // 3, so it is broken. "%41" passes and gives 4 * 16 + 1 = 65, an "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigitValue(text[i + 1]);
    const int low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

namespace {

constexpr std::string_view kListPath = "/v1/workspace/list";

// What a request path names: the list (empty kind), or a kind and a decoded id.
struct CatalogName {
  std::string_view kind;
  std::string id;
};

std::optional<CatalogName> NameFor(std::string_view path) {
  if (path == kListPath) return CatalogName{};
  static constexpr std::array<std::string_view, 4> kKinds = {"computing", "datacenter", "data",
                                                             "storage"};
  if (!path.starts_with("/v1/")) return std::nullopt;
  const std::string_view rest = path.substr(4);
  for (std::string_view kind : kKinds) {
    // The slash check keeps "data" from matching "datacenter/x", where the character after the
    // prefix is "c".
    if (!rest.starts_with(kind) || rest.substr(kind.size(), 1) != "/") continue;
    const std::string_view segment = rest.substr(kind.size() + 1);
    // This sees only literal slashes; one written as %2F appears after decoding and is refused
    // below.
    if (segment.empty() || segment.find('/') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> id = PercentDecode(segment);
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (!id || id->empty() || *id == "." || *id == ".." ||
        id->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    // kind views the static table, not the request path, so it stays valid after the caller's text
    // is gone.
    return CatalogName{kind, std::move(*id)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CatalogFileFor(const std::string& dir, std::string_view path) {
  const std::optional<CatalogName> name = NameFor(path);
  if (!name) return std::nullopt;
  if (name->kind.empty()) return dir + "/workspace_list.json";
  return dir + "/" + std::string(name->kind) + "/" + name->id + ".json";
}

std::optional<std::string> CanonicalCatalogPath(std::string_view path) {
  const std::optional<CatalogName> name = NameFor(path);
  if (!name) return std::nullopt;
  if (name->kind.empty()) return std::string(kListPath);
  return "/v1/" + std::string(name->kind) + "/" + name->id;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  return ReadRegularFile(path, std::numeric_limits<size_t>::max(), content).ok();
}

std::shared_ptr<const std::string> CatalogCache::Find(std::string_view path) {
  // Keyed by the decoded path, which names one file: "%62ig" and "big" share an entry. A path
  // without an escape is its own decoded form, so the usual request costs no copy.
  std::string decoded;
  std::string_view key = path;
  if (path.find('%') != std::string_view::npos) {
    std::optional<std::string> canonical = CanonicalCatalogPath(path);
    if (!canonical) return nullptr;
    decoded = std::move(*canonical);
    key = decoded;
  }
  {
    std::lock_guard lock(mu_);
    // The lock covers the lookup but not the file read below, so a slow read holds up no other
    // request.
    const auto it = documents_.find(key);
    if (it != documents_.end()) return it->second;
  }
  // Built from the raw path, because the key is already decoded: the id "100%25" gives "100%", and
  // decoding that again would fail as a broken escape.
  const std::optional<std::string> file = CatalogFileFor(dir_, path);
  auto content = std::make_shared<std::string>();
  if (!file || !ReadWholeFile(*file, content.get())) return nullptr;
  std::lock_guard lock(mu_);
  // Two first requests at once both read the file; the first to finish is kept.
  return documents_.try_emplace(std::string(key), std::move(content)).first->second;
}

size_t CatalogCache::size() {
  std::lock_guard lock(mu_);
  return documents_.size();
}

}  // namespace plek::catalog_server
