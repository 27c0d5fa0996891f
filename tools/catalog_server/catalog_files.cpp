#include "catalog_server/catalog_files.h"

#include <array>
#include <limits>
#include <memory>

#include "base/hex.h"
#include "base/read_file.h"

namespace plek::catalog {

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigitValue(text[i + 1]);
    const int low = HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::string> CatalogFileFor(const std::string& dir, std::string_view path) {
  if (path == "/v1/workspace/list") return dir + "/workspace_list.json";
  static constexpr std::array<std::string_view, 4> kKinds = {"computing", "datacenter", "data",
                                                             "storage"};
  for (std::string_view kind : kKinds) {
    const std::string prefix = "/v1/" + std::string(kind) + "/";
    if (!path.starts_with(prefix)) continue;
    const std::string_view segment = path.substr(prefix.size());
    if (segment.empty() || segment.find('/') != std::string_view::npos) return std::nullopt;
    const std::optional<std::string> id = PercentDecode(segment);
    if (!id || id->empty() || *id == "." || *id == ".." ||
        id->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    return dir + "/" + std::string(kind) + "/" + *id + ".json";
  }
  return std::nullopt;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  return ReadRegularFile(path, std::numeric_limits<size_t>::max(), content).ok();
}

std::shared_ptr<const std::string> CatalogCache::Find(std::string_view path) {
  {
    std::lock_guard lock(mu_);
    const auto it = documents_.find(path);
    if (it != documents_.end()) return it->second;
  }
  const std::optional<std::string> file = CatalogFileFor(dir_, path);
  auto content = std::make_shared<std::string>();
  if (!file || !ReadWholeFile(*file, content.get())) return nullptr;
  std::lock_guard lock(mu_);
  // Two first requests at once both read the file; the first to finish is kept.
  return documents_.try_emplace(std::string(path), std::move(content)).first->second;
}

}  // namespace plek::catalog
