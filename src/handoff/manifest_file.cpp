#include "handoff/manifest_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "base/file.h"
#include "base/replace_file.h"

namespace plek::handoff {
namespace {

// `dir` as the status names it: relative to the working directory, without "./".
std::string Shown(std::string_view dir) {
  if (dir.starts_with("./")) dir.remove_prefix(2);
  return std::string(dir);
}

// `message` of a step on a path in `dir`, naming the directory as the status does.
std::string InShownTerms(std::string message, const std::string& dir, const std::string& shown) {
  for (size_t at = message.find(dir); at != std::string::npos; at = message.find(dir, at)) {
    message.replace(at, dir.size(), shown);
    at += shown.size();
  }
  return message;
}

HandOver None(const std::string& why) {
  return {.written = false,
          .clause = why.empty() ? "no Argo workflow" : "no Argo workflow: " + why};
}

}  // namespace

HandOver HandOverManifest(const std::string& dir, const std::string& workflow,
                          const Manifest& manifest) {
  const std::string name = workflow + ".yaml";
  if (workflow.empty() || workflow == "." || workflow == ".." ||
      workflow.find('/') != std::string::npos) {
    return None("workflow \"" + workflow + "\" names no file");
  }
  const bool whole = manifest.outcome == ManifestOutcome::kWhole;
  const bool said = manifest.outcome == ManifestOutcome::kNotInList ||
                    manifest.outcome == ManifestOutcome::kListNot2xx;
  const std::string why_none = said ? "" : manifest.why;
  const std::string shown_dir = Shown(dir);
  // Looked up without the "/", so that a file of that name is one, not a failed lookup.
  std::string bare_dir = shown_dir;
  if (!bare_dir.empty() && bare_dir.back() == '/') bare_dir.pop_back();
  struct stat st;
  if (::stat(bare_dir.empty() ? "." : bare_dir.c_str(), &st) != 0) {
    if (!whole) return None(why_none);
    return {
        .written = false,
        .clause = "Argo workflow not written: " + ErrnoStatus("stat", shown_dir, errno).message()};
  }
  // Then there is no file of ours in it either.
  if (!S_ISDIR(st.st_mode)) return None(whole ? bare_dir + " is not a directory" : why_none);
  if (whole) {
    if (Status s = ReplaceFile(dir, name, manifest.yaml, kManifestFileMode); !s.ok()) {
      return {.written = false,
              .clause = "Argo workflow not written: " + InShownTerms(s.message(), dir, shown_dir)};
    }
    return {.written = true, .clause = "Argo workflow in " + shown_dir + name};
  }
  HandOver h = None(why_none);
  if (Status s = RemoveFileIfPresent(dir + name); !s.ok()) {
    // Whoever submits that file submits a manifest of another run.
    h.clause += (said ? ": " : "; ") + std::string("an old one stays, ") +
                InShownTerms(s.message(), dir, shown_dir);
  }
  return h;
}

}  // namespace plek::handoff
