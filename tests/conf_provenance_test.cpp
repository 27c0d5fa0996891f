// Where each setting came from and what was wrong with the sources, from a scratch working
// directory: the local file is looked for there, the system file at a path of the test's own.
#include "conf/provenance.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "conf/conf.h"
#include "support/graph_scoped.h"
#include "support/temp_dir.h"

namespace plek::conf {
namespace {

namespace fs = std::filesystem;
using graph::testing::ScopedChdir;
using plek::testing::TempDir;

// Resolved against the working directory, so it lands in the scratch directory only after the
// change of directory. The cases rely on it being the default local path of Sources, which they
// leave unset, and origins and warnings repeat it exactly as written here.
constexpr char kLocal[] = "./conf/local_scheduler.json";

// A file's content, or how to make something else at its path.
struct Content {
  // kUnderAFile: a regular file where the path's directory would be.
  enum class Kind {
    kAbsent,
    kText,
    kDirectory,
    // Opening it fails with ELOOP, since following the link leads back to the link.
    kLoop,
    kNoPermission,
    kUnderAFile
  } kind = Kind::kAbsent;
  // Used for kText alone; the other kinds ignore it.
  std::string text;
};
Content Text(std::string text) { return {Content::Kind::kText, std::move(text)}; }
const Content kAbsent{};
const Content kDirectory{Content::Kind::kDirectory, ""};
const Content kLoop{Content::Kind::kLoop, ""};
const Content kNoPermission{Content::Kind::kNoPermission, ""};
const Content kUnderAFile{Content::Kind::kUnderAFile, ""};

// Puts at the path what the content describes. The parent directory is made even for kAbsent;
// kUnderAFile is handled before that, because create_directories would make a directory where a
// regular file is wanted.
void Make(const std::string& path, const Content& c) {
  const fs::path parent = fs::path(path).parent_path();
  if (c.kind == Content::Kind::kUnderAFile) {
    fs::create_directories(parent.parent_path());
    // For "etc/scheduler.json" the name "etc" itself becomes a file, so looking up the path fails
    // with ENOTDIR.
    std::ofstream(parent) << "{}";
    return;
  }
  fs::create_directories(parent);
  switch (c.kind) {
    case Content::Kind::kAbsent:
      return;
    case Content::Kind::kText:
      std::ofstream(path, std::ios::binary) << c.text;
      return;
    case Content::Kind::kDirectory:
      fs::create_directory(path);
      return;
    case Content::Kind::kLoop:
      // A relative link target is resolved from the link's own directory, so the bare file name
      // points the link at itself.
      fs::create_symlink(fs::path(path).filename(), path);
      return;
    case Content::Kind::kNoPermission:
      std::ofstream(path) << "{}";
      ::chmod(path.c_str(), 0);
      return;
    // Already dealt with above; the label keeps the switch complete over the enumeration.
    case Content::Kind::kUnderAFile:
      return;
  }
}

// "SYS" in an expected text stands for the system file's path.
std::string WithPaths(std::string text, const std::string& system) {
  // Each round replaces one "SYS" and searches again from the start, so the path put in must not
  // contain "SYS" itself, or the loop would not end.
  for (size_t at; (at = text.find("SYS")) != std::string::npos;) text.replace(at, 3, system);
  return text;
}

// Resolves both keys for each set of sources and checks three accounts together: the value, the
// origin and the warnings. An origin is "default", "file" with the path, or "environment" with the
// variable's name as it was spelled, not as it was folded.
TEST(ProvenanceTest, OriginsAndWarnings) {
  // Valid JSON of 16 MiB plus 3 bytes whose value is a list. The expected warning speaks of the
  // size, not of a list, so the limit has to be met before the kind of value is judged.
  const std::string big = "[" + std::string((16 << 20) + 1, ' ') + "]";
  // In the trailing comma case the closing brace is at offset 28, counted from 0: before it come 1
  // byte for the opening brace, 14 for the quoted key, 1 for the colon, 11 for the quoted URL and
  // 1 for the comma. A rejected file supplies no key, so both fall to their defaults.
  const struct {
    const char* name;
    // Entries in the form NAME=value, handed over through Sources; their order decides between two
    // spellings of one variable.
    std::vector<std::string> env;
    Content system;
    Content local;
    // A value that is not text gives the default when it is in the highest layer holding the key,
    // and is only reported when a text lies above it: [] in the system file beneath "warn" in the
    // local file leaves "warn".
    std::string catalog, catalog_origin, loglevel, loglevel_origin;
    // Compared as a whole, order included: members of a file come first, in file order, then
    // variables in the order of the environment. The two-slip limit in numbers: "plek-catalgo" is
    // one swap away and gets a hint, while "PLEK-CTLG" lacks three letters and "plek-cat" four, so
    // these get none.
    std::vector<std::string> warnings;
  } kCases[] = {
      {"nothing at all",
       {},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {}},
      {"environment over the system file",
       {"PLEKSCHEDULER__PLEK-CATALOG=http://env/", "HOME=/root"},
       Text(R"({"plek-catalog":"http://sys/","loglevel":"debug"})"),
       kAbsent,
       "http://env/",
       "environment PLEKSCHEDULER__PLEK-CATALOG",
       "debug",
       "file SYS",
       {}},
      {"the local file over the system file",
       {},
       Text(R"({"plek-catalog":"http://sys/","loglevel":"debug"})"),
       Text(R"({"loglevel":"warn"})"),
       "http://sys/",
       "file SYS",
       "warn",
       std::string("file ") + kLocal,
       {}},
      {"the rest of a name in any case",
       {"PLEKSCHEDULER__LoGLeVeL=trace"},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "trace",
       "environment PLEKSCHEDULER__LoGLeVeL",
       {}},
      {"null is an empty object",
       {},
       Text("null"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {}},
      {"a trailing comma",
       {},
       Text(R"({"plek-catalog":"http://x/",})"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: malformed JSON at byte 28"}},
      {"a list",
       {},
       Text("[1]"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: not an object but a list"}},
      {"only white space",
       {},
       Text(" \n"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: empty"}},
      {"only tabs, carriage returns and line feeds",
       {},
       Text("\r\n\t\r\n"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: empty"}},
      // No file can be there, as when nothing is: not worth a warning.
      {"paths beneath regular files",
       {},
       kUnderAFile,
       kUnderAFile,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {}},
      {"a directory",
       {},
       kDirectory,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: not a regular file"}},
      {"a link to itself",
       {},
       kLoop,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: unreadable: too many levels of symbolic links"}},
      {"over the limit",
       {},
       Text(big),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"configuration file SYS found but ignored: over 16 MiB"}},
      {"a number where a text belongs",
       {},
       Text(R"({"loglevel":5})"),
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {R"(file SYS: "loglevel" is a number, not a text; its default "info" is used)"}},
      {"a number beneath a text",
       {},
       Text(R"({"loglevel":[]})"),
       Text(R"({"loglevel":"warn"})"),
       "https://localhost:49618/",
       "default",
       "warn",
       std::string("file ") + kLocal,
       {R"(file SYS: "loglevel" is a list, not a text; ignored)"}},
      {"members that name no key",
       {},
       kAbsent,
       Text(R"({"LogLevel":"debug","plek_catalog":"http://x/","colour":"red"})"),
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {std::string("file ") + kLocal +
            R"(: member "LogLevel" names no key; did you mean "loglevel"?)",
        std::string("file ") + kLocal +
            R"(: member "plek_catalog" names no key; did you mean "plek-catalog"?)",
        std::string("file ") + kLocal + R"(: member "colour" names no key)"}},
      {"variables that set no key",
       {"PLEKSCHEDULER_PLEK-CATALOG=http://one/", "PLEKSCHEDULER__PLEK_CATALOG=http://two/",
        "plekscheduler__loglevel=debug", "PLEKSCHEDULER__COLOUR=red", "PLEKSCHEDULER"},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {"environment variable PLEKSCHEDULER_PLEK-CATALOG sets no key; for \"plek-catalog\" name it "
        "PLEKSCHEDULER__PLEK-CATALOG",
        "environment variable PLEKSCHEDULER__PLEK_CATALOG sets no key; for \"plek-catalog\" name "
        "it PLEKSCHEDULER__PLEK-CATALOG",
        "environment variable plekscheduler__loglevel sets no key; for \"loglevel\" name it "
        "PLEKSCHEDULER__LOGLEVEL",
        "environment variable PLEKSCHEDULER__COLOUR sets no key",
        "environment variable PLEKSCHEDULER sets no key"}},
      // One rule for members and variables: at most two slips apart once case and "-"/"_" are
      // folded, a swap of neighbours counting as one.
      {"slips of the keyboard, near and far",
       {"PLEK_SCHEDULER__PLEK-CATALOG=http://one/", "PLEKSCHEDULER__PLEK-CATALGO=http://two/",
        "PLEKSCHEDULER__LOGLEVL=debug", "PLEKSHCEDULER__LOGLEVEL=debug", "PLEK_SCHEDULER=1",
        "PLEKSCHEDULER__PLEK-CTLG=http://three/"},
       kAbsent,
       Text(R"({"plek-catalgo":"http://x/","plek_catalog":"http://y/","Log-Level":"debug",)"
            R"("plek-cat":"http://z/","logs":"debug"})"),
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {std::string("file ") + kLocal +
            R"(: member "plek-catalgo" names no key; did you mean "plek-catalog"?)",
        std::string("file ") + kLocal +
            R"(: member "plek_catalog" names no key; did you mean "plek-catalog"?)",
        std::string("file ") + kLocal +
            R"(: member "Log-Level" names no key; did you mean "loglevel"?)",
        std::string("file ") + kLocal + R"(: member "plek-cat" names no key)",
        std::string("file ") + kLocal + R"(: member "logs" names no key)",
        "environment variable PLEK_SCHEDULER__PLEK-CATALOG sets no key; for \"plek-catalog\" name "
        "it PLEKSCHEDULER__PLEK-CATALOG",
        "environment variable PLEKSCHEDULER__PLEK-CATALGO sets no key; for \"plek-catalog\" name "
        "it PLEKSCHEDULER__PLEK-CATALOG",
        "environment variable PLEKSCHEDULER__LOGLEVL sets no key; for \"loglevel\" name it "
        "PLEKSCHEDULER__LOGLEVEL",
        "environment variable PLEKSHCEDULER__LOGLEVEL sets no key; for \"loglevel\" name it "
        "PLEKSCHEDULER__LOGLEVEL",
        "environment variable PLEKSCHEDULER__PLEK-CTLG sets no key"}},
      {"a variable that turns a key into an object",
       {"PLEKSCHEDULER__LOGLEVEL=debug", "PLEKSCHEDULER__LOGLEVEL_X=1"},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "info",
       "default",
       {R"(environment: "loglevel" is an object, not a text; its default "info" is used)",
        "environment variable PLEKSCHEDULER__LOGLEVEL_X sets no key"}},
      // Both set the key; the later one in the environment decides, and is named.
      {"two spellings of one variable, the upper case first",
       {"PLEKSCHEDULER__LOGLEVEL=debug", "PLEKSCHEDULER__loglevel=trace"},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "trace",
       "environment PLEKSCHEDULER__loglevel",
       {}},
      {"two spellings of one variable, the lower case first",
       {"PLEKSCHEDULER__loglevel=trace", "PLEKSCHEDULER__LOGLEVEL=debug"},
       kAbsent,
       kAbsent,
       "https://localhost:49618/",
       "default",
       "debug",
       "environment PLEKSCHEDULER__LOGLEVEL",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Destroyed before dir, in reverse order of declaration, so the working directory is left
    // before it is removed.
    ScopedChdir cwd(dir.path());
    Sources sources;
    sources.environment = c.env;
    // Set in every case, or the default system path of the machine would be read.
    sources.system_file = dir.File("etc/scheduler.json");
    Make(sources.system_file, c.system);
    // Has to follow the change of directory, because the path is relative.
    Make(kLocal, c.local);

    Config config;
    Provenance p;
    std::vector<std::string> said;
    // Collects the found-messages apart from the warnings, which arrive in p instead.
    Resolve(
        sources, [&said](std::string_view m) { said.emplace_back(m); }, &config, &p);
    // The two keys of the service's own, then the hand-off's five.
    ASSERT_EQ(p.keys.size(), 7u);
    EXPECT_EQ(p.keys[0].key, "plek-catalog");
    EXPECT_EQ(p.keys[0].value, c.catalog);
    // The account has to agree with the configuration filled in by the same call, not just with
    // the expected text.
    EXPECT_EQ(p.keys[0].value, config.PlekCatalogUrl);
    EXPECT_EQ(p.keys[0].origin, WithPaths(c.catalog_origin, sources.system_file));
    EXPECT_EQ(p.keys[1].key, "loglevel");
    EXPECT_EQ(p.keys[1].value, c.loglevel);
    EXPECT_EQ(p.keys[1].value, config.Logs);
    EXPECT_EQ(p.keys[1].origin, WithPaths(c.loglevel_origin, sources.system_file));
    std::vector<std::string> want;
    for (const auto& w : c.warnings) want.push_back(WithPaths(w, sources.system_file));
    EXPECT_EQ(p.warnings, want);
    // Warnings are extra: the found-messages stay what they were.
    EXPECT_FALSE(said.empty());
  }
}

// Root reads a file of mode 0 all the same, so as root the resolution runs in a child that
// has become an unprivileged user, as the service does under its unit.
TEST(ProvenanceTest, AFileThatMayNotBeRead) {
  // The directory is opened to mode 0755 below so that the child's other user can reach the file;
  // the refusal then comes from the file's mode 0 alone.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  ScopedChdir cwd(dir.path());
  Sources sources;
  // The local path stays at its default, where the scratch directory holds nothing, so exactly one
  // warning is due.
  sources.system_file = dir.File("scheduler.json");
  Make(sources.system_file, kNoPermission);
  const std::string want = "configuration file " + sources.system_file +
                           " found but ignored: unreadable: permission denied";
  // Shared by both ways of running: called directly when the process is unprivileged, and in the
  // child after it has given up root.
  const auto warnings = [&sources] {
    Config config;
    Provenance p;
    Resolve(
        sources, [](std::string_view) {}, &config, &p);
    return p.warnings;
  };
  // Without root the kernel applies mode 0 to this process, so no child is needed.
  if (::geteuid() != 0) {
    EXPECT_THAT(warnings(), ::testing::ElementsAre(want));
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first: once setuid has given up root, setgid would be refused. Exit code 2
    // keeps a failure here apart from wrong warnings.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    // The child reports through its exit code, and _exit keeps it from running the destructor of
    // dir, which belongs to the parent.
    const auto got = warnings();
    ::_exit(got == std::vector<std::string>{want} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: other warnings than \"" << want << "\"; 2: cannot become another user";
}

}  // namespace
}  // namespace plek::conf
