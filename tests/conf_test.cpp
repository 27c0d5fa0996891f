/*
 * Checks how two settings, the catalog URL and the log level, are resolved from files and
 * environment entries, first as a whole and then piece by piece. Environment entries and JSON
 * files each become a tree of members; the trees are stacked from lowest to highest, and a key is
 * decided by the highest tree that holds it. The whole-run tests write files into a scratch
 * directory, resolve, and compare the logged lines along with the values. The remaining tests
 * cover the tree builders, the scanner that finds where a file's first value ends, and the lookup
 * through the stack.
 */
#include "conf/conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf/first_value.h"
#include "conf/layers.h"
#include "json/tree.h"
#include "logging/default_logger.h"
#include "logging/wall_clock.h"
#include "support/fixed_clock.h"
#include "support/json_render.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::conf {
namespace {

using plek::testing::IsOk;

namespace fs = std::filesystem;

// The time of every logged line.
constexpr logging::WallTime kLogTime{2026, 12, 20, 5, 2, 36, 123, 3600};

using plek::testing::Render;

// A fresh directory per test, removed afterwards; a case starts over with TearDown and SetUp.
class TempDirTest : public ::testing::Test {
 protected:
  // emplace makes a new directory even when called again in the middle of a test, which is what
  // lets a table of cases start each one clean.
  void SetUp() override {
    temp_.emplace();
    dir_ = temp_->path();
    // With an empty dir_ the paths built from it would be relative and the tests would write into
    // the working directory.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { temp_.reset(); }

  std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // Runs Resolve on `sources` with a logger writing to a file; returns the message part of every
  // line logged, each checked to be an informational line of the default logger.
  std::vector<std::string> ResolveLogged(const Sources& sources, Config* config) {
    const std::string log_path = (dir_ / "log").string();
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    {
      // The clock comes first because the logger is given its address. The inner scope ends the
      // logger before its descriptor is closed and the file read back.
      const plek::testing::FixedClock clock(kLogTime);
      logging::DefaultLogger log(fd, &clock);
      Resolve(sources, log, config);
    }
    ::close(fd);

    // Formats an empty message at the same severity and time, then drops the line feed below: what
    // is left is the text that has to stand before each message.
    std::string prefix =
        logging::FormatDefaultLine(logging::Severity::kInformational, "", kLogTime);
    EXPECT_TRUE(prefix.ends_with("\n"));
    prefix.pop_back();
    std::ifstream in(log_path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_TRUE(text.empty() || text.ends_with("\n")) << text;

    std::vector<std::string> messages;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(prefix)) {
        messages.push_back(line.substr(prefix.size()));
      } else {
        // A line of another severity or form is kept and marked rather than dropped, so the
        // caller's comparison fails and shows it.
        messages.push_back("<not an informational line: " + line + ">");
      }
    }
    return messages;
  }

  std::optional<plek::testing::TempDir> temp_;
  fs::path dir_;
};

using ResolveTest = TempDirTest;

// Short names for the expected log lines, whose full text holds paths known only once a case has
// its directory.
enum Message { kSystemFound, kLocalFound, kNoFile };

// Runs the whole resolution once per row. The rows tell apart a key that is missing, which lets a
// lower layer answer, and a key that is present with a value other than text, which ends the
// search with the default: local "loglevel": 3 over system "debug" gives "info", not "debug".
TEST_F(ResolveTest, Cases) {
  const std::string kDefaultUrl(kDefaultCatalogUrl);
  static const struct {
    const char* name;
    const char* system;  // file content; nullptr: no file
    const char* local;   // file content; nullptr: no file
    // PLEKSCHEDULER__LOGLEVEL_X=1 becomes {loglevel:{x:"1"}}, an object in the highest layer, and
    // so hides the text "warn" of a file. With PLEK_CATALOG the key becomes "plek" holding
    // "catalog", which leaves "plek-catalog" to the lower layers.
    std::vector<std::string> environment;
    std::string url;  // empty: the default URL
    std::string logs;
    // A file that is missing or rejected adds no line of its own; kNoFile stands only when neither
    // file counted, even if variables set keys.
    std::vector<Message> messages;
  } kCases[] = {
      {"no file, no variable",
       nullptr,
       nullptr,
       {"PATH=/usr/bin", "HOME=/root"},
       "",
       "info",
       {kNoFile}},
      {"system file alone with both keys",
       R"({"plek-catalog": "http://sys:1/", "loglevel": "debug"})",
       nullptr,
       {},
       "http://sys:1/",
       "debug",
       {kSystemFound}},
      {"local file alone", nullptr, R"({"loglevel": "error"})", {}, "", "error", {kLocalFound}},
      {"both files, each key in one",
       R"({"plek-catalog": "http://sys/"})",
       R"({"loglevel": "warn"})",
       {},
       "http://sys/",
       "warn",
       {kSystemFound, kLocalFound}},
      {"local beats system for a key both hold",
       R"({"plek-catalog": "http://sys/", "loglevel": "debug"})",
       R"({"plek-catalog": "http://local/"})",
       {},
       "http://local/",
       "debug",
       {kSystemFound, kLocalFound}},
      {"variable beats both files",
       R"({"plek-catalog": "http://sys/", "loglevel": "debug"})",
       R"({"plek-catalog": "http://local/"})",
       {"PLEKSCHEDULER__PLEK-CATALOG=http://env/"},
       "http://env/",
       "debug",
       {kSystemFound, kLocalFound}},
      {"empty variable value gives empty text",
       R"({"loglevel": "debug"})",
       nullptr,
       {"PLEKSCHEDULER__LOGLEVEL="},
       "",
       "",
       {kSystemFound}},
      {"value keeps everything after the first =",
       nullptr,
       nullptr,
       {"PLEKSCHEDULER__LOGLEVEL=a=b"},
       "",
       "a=b",
       {kNoFile}},
      {"single underscore prefix ignored",
       nullptr,
       nullptr,
       {"PLEKSCHEDULER_LOGLEVEL=debug", "PLEKSCHEDULER_PLEK-CATALOG=http://one/"},
       "",
       "info",
       {kNoFile}},
      {"lower-case prefix ignored",
       nullptr,
       nullptr,
       {"pleksCHEDULER__LOGLEVEL=debug", "pleksCheduler__plek-catalog=http://lower/"},
       "",
       "info",
       {kNoFile}},
      {"rest of the name in any case",
       nullptr,
       nullptr,
       {"PLEKSCHEDULER__LogLevel=trace", "PLEKSCHEDULER__Plek-Catalog=http://mixed/"},
       "http://mixed/",
       "trace",
       {kNoFile}},
      {"later variable replaces an earlier one",
       nullptr,
       nullptr,
       {"PLEKSCHEDULER__LOGLEVEL=first", "PLEKSCHEDULER__loglevel=second"},
       "",
       "second",
       {kNoFile}},
      {"underscore in place of hyphen nests and leaves plek-catalog to the file",
       R"({"plek-catalog": "http://sys/"})",
       nullptr,
       {"PLEKSCHEDULER__PLEK_CATALOG=http://nested/"},
       "http://sys/",
       "info",
       {kSystemFound}},
      {"underscore in place of hyphen alone leaves the default",
       nullptr,
       nullptr,
       {"PLEKSCHEDULER__PLEK_CATALOG=http://nested/"},
       "",
       "info",
       {kNoFile}},
      {"variable nesting under a key hides file text with an object",
       R"({"loglevel": "warn"})",
       nullptr,
       {"PLEKSCHEDULER__LOGLEVEL_X=1"},
       "",
       "info",
       {kSystemFound}},
      {"number, true or null in the deciding layer give the default over lower text",
       R"({"plek-catalog": "http://sys/", "loglevel": "debug"})",
       R"({"plek-catalog": true, "loglevel": 3})",
       {},
       "",
       "info",
       {kSystemFound, kLocalFound}},
      {"null, list and object members give the default",
       R"({"plek-catalog": null, "loglevel": ["debug"], "x": {"loglevel": "debug"}})",
       nullptr,
       {},
       "",
       "info",
       {kSystemFound}},
      {"member names are case-sensitive",
       R"({"LogLevel": "debug", "Plek-Catalog": "http://sys/"})",
       nullptr,
       {},
       "",
       "info",
       {kSystemFound}},
      {"repeated member keeps its last value",
       R"({"loglevel": "debug", "loglevel": "warn"})",
       nullptr,
       {},
       "",
       "warn",
       {kSystemFound}},
      {"malformed system file counts as absent",
       R"({"loglevel": "debug",})",
       nullptr,
       {},
       "",
       "info",
       {kNoFile}},
      {"list file counts as absent",
       R"([{"loglevel": "debug"}])",
       nullptr,
       {},
       "",
       "info",
       {kNoFile}},
      {"text, number and true files count as absent",
       R"("debug")",
       "true",
       {},
       "",
       "info",
       {kNoFile}},
      {"number file counts as absent", nullptr, "42", {}, "", "info", {kNoFile}},
      {"empty and blank files count as absent", "", " \n\t", {}, "", "info", {kNoFile}},
      {"malformed local file beside a good system file",
       R"({"loglevel": "debug"})",
       R"({"loglevel": )",
       {},
       "",
       "debug",
       {kSystemFound}},
      {"null file is found and holds no key", "null", nullptr, {}, "", "info", {kSystemFound}},
      {"null local file leaves the system file's keys",
       R"({"loglevel": "debug"})",
       " null ",
       {},
       "",
       "debug",
       {kSystemFound, kLocalFound}},
      {"text after the first value is ignored",
       R"({"loglevel": "debug"} {"loglevel": "trace")",
       R"(null {"plek-catalog": "http://after/"})",
       {},
       "",
       "debug",
       {kSystemFound, kLocalFound}},
      {"empty text in a file is a value",
       R"({"loglevel": ""})",
       nullptr,
       {},
       "",
       "",
       {kSystemFound}},
  };

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fixture has already run SetUp once. Remaking the directory keeps files of the previous
    // row from being found by a row whose file is nullptr.
    TearDown();
    SetUp();
    Sources sources;
    sources.environment = c.environment;
    // A missing file still gets a path inside the scratch directory; the default would point at
    // the machine's real system file.
    sources.system_file =
        c.system ? Write("etc/scheduler.json", c.system) : (dir_ / "etc/scheduler.json").string();
    sources.local_file = c.local ? Write("conf/local_scheduler.json", c.local)
                                 : (dir_ / "conf/local_scheduler.json").string();

    std::vector<std::string> expected;
    for (Message m : c.messages) {
      switch (m) {
        case kSystemFound:
          expected.push_back("Config file found : " + sources.system_file);
          break;
        case kLocalFound:
          expected.push_back("Local config file found " + sources.local_file +
                             ", overriding default file");
          break;
        case kNoFile:
          expected.push_back("No config file found, using env");
          break;
      }
    }

    // Stale values show a key that Resolve left unwritten when it should have put the default
    // there.
    Config config{"stale", "stale", "stale"};
    EXPECT_EQ(ResolveLogged(sources, &config), expected);
    EXPECT_EQ(config.PlekCatalogUrl, c.url.empty() ? kDefaultUrl : c.url);
    EXPECT_EQ(config.Logs, c.logs);
  }
}

// The real run's local path is relative to the working directory, and its message names it as
// written.
TEST_F(ResolveTest, LocalFileIsFoundUnderTheWorkingDirectory) {
  Write("conf/local_scheduler.json", R"({"plek-catalog": "http://here/"})");
  // The working directory is shared by the whole process, so it is restored before anything is
  // checked and before TearDown removes dir_.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  Sources sources;  // the default local path
  // A path known to be missing keeps the result independent of the machine's own system file.
  sources.system_file = (dir_ / "missing.json").string();
  Config config;
  const std::vector<std::string> messages = ResolveLogged(sources, &config);
  fs::current_path(previous);

  EXPECT_EQ(messages, std::vector<std::string>{
                          "Local config file found ./conf/local_scheduler.json, overriding "
                          "default file"});
  EXPECT_EQ(config.PlekCatalogUrl, "http://here/");
  EXPECT_EQ(config.Logs, "info");
}

TEST(DefaultsTest, RealPathsAndDefaults) {
  const Sources sources;
  EXPECT_EQ(sources.system_file, "/etc/plek/scheduler.json");
  EXPECT_EQ(sources.local_file, "./conf/local_scheduler.json");
  EXPECT_EQ(kDefaultCatalogUrl, "https://localhost:49618/");
}

// An entry counts when its name starts with the exact prefix. The rest of the name, up to the
// first '=', is lower-cased and cut at each '_' into a path of nested members: K_=x=y_z has the
// parts "k" and "", and its value "x=y_z" stays whole.
TEST(EnvironmentLayerTest, NamingRule) {
  static const struct {
    const char* name;
    std::vector<std::string> environment;
    // The tree as Render writes it: names without quotes, texts with them, so "12" is seen to be
    // text and not a number.
    const char* tree;
  } kCases[] = {
      {"no entry", {}, "{}"},
      {"only the full prefix counts",
       {"PLEKSCHEDULER_A=1", "XPLEKSCHEDULER__A=1", "PLEKSCHEDULER=1", "OTHER__A=1"},
       "{}"},
      {"value is always text", {"PLEKSCHEDULER__N=12", "PLEKSCHEDULER__E="}, R"({n:"12",e:""})"},
      {"rest lower-cased and cut at every underscore",
       {"PLEKSCHEDULER__Ab_Cd_EF=v"},
       R"({ab:{cd:{ef:"v"}}})"},
      {"later entry replaces an earlier object",
       {"PLEKSCHEDULER__A_B=1", "PLEKSCHEDULER__A=2"},
       R"({a:"2"})"},
      {"non-object on the way becomes an empty object",
       {"PLEKSCHEDULER__A=1", "PLEKSCHEDULER__A_B=2"},
       R"({a:{b:"2"}})"},
      {"entries under one object merge",
       {"PLEKSCHEDULER__A_B=1", "PLEKSCHEDULER__a_c=2"},
       R"({a:{b:"1",c:"2"}})"},
      {"name ends at the first =", {"PLEKSCHEDULER__K_=x=y_z"}, R"({k:{:"x=y_z"}})"},
      {"hyphen stays in the name", {"PLEKSCHEDULER__PLEK-CATALOG=u"}, R"({plek-catalog:"u"})"},
      {"only ASCII letters are lower-cased",
       {"PLEKSCHEDULER__\xC3\x89T\xC3\x89=v"},
       "{\xC3\x89t\xC3\x89:\"v\"}"},
  };
  // Order matters within a row: A_B=1 then A=2 leaves the text "2" alone, while A=1 then A_B=2
  // leaves the object {b:"2"}; each time the later entry wins.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(EnvironmentLayer(c.environment, "PLEKSCHEDULER__", '_')), c.tree);
  }
}

using FileLayerTest = TempDirTest;

TEST_F(FileLayerTest, KeepsKindsAndFailsForWhatCannotBeALayer) {
  // Reused from call to call, so the second read also shows that the members of the first are
  // cleared.
  json::Value layer;
  ASSERT_TRUE(
      FileLayer(Write("a.json", R"({"s":"t","n":1.5,"b":false,"l":[null],"o":{}} x)"), &layer)
          .ok());
  EXPECT_EQ(Render(layer), R"({s:"t",n:1.5,b:false,l:[null],o:{}})");

  // A null file is a success with an empty object, unlike a missing one, so it still counts as
  // found.
  ASSERT_TRUE(FileLayer(Write("null.json", "null"), &layer).ok());
  EXPECT_EQ(Render(layer), "{}");

  EXPECT_FALSE(FileLayer((dir_ / "missing.json").string(), &layer).ok());
  fs::create_directories(dir_ / "dir.json");
  EXPECT_FALSE(FileLayer((dir_ / "dir.json").string(), &layer).ok());
}

// Paths that name something other than a regular file count as absent, and none of them may
// block the start-up: the FIFOs have no writer, or one that never closes.
TEST_F(FileLayerTest, OnlyRegularFilesAreRead) {
  const std::string object = R"({"loglevel": "debug"})";
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait for ever.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fed_fifo").c_str(), 0600), 0);
  // A writer that stays: without the regular-file rule the object would be read from it.
  const int keep_read = ::open((dir_ / "fed_fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keep_read, 0);
  // A non-blocking open for writing fails with ENXIO unless the FIFO has a reader, which is why
  // keep_read is opened first and closed only after the write.
  const int writer = ::open((dir_ / "fed_fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The object is far smaller than the pipe's buffer, so it fits in one write and stays there
  // while writer is open.
  ASSERT_EQ(::write(writer, object.data(), object.size()), static_cast<ssize_t>(object.size()));
  ::close(keep_read);
  // /dev/zero never ends, so reading it to its end would not return.
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink(Write("real.json", object), dir_ / "link.json");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_directories(dir_ / "dir.json");

  static const struct {
    const char* name;
    const char* path;
    bool found;
  } kCases[] = {
      {"FIFO without a writer", "fifo", false}, {"FIFO holding an object", "fed_fifo", false},
      {"link to /dev/zero", "zero", false},     {"directory", "dir.json", false},
      {"dangling link", "dangling", false},     {"link to a regular file", "link.json", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json::Value layer;
    const Status s = FileLayer((dir_ / c.path).string(), &layer);
    EXPECT_EQ(s.ok(), c.found) << s.message();
    if (c.found) {
      EXPECT_EQ(Render(layer), R"({loglevel:"debug"})");
    }
  }
  ::close(writer);

  // And the start-up as a whole goes on without the file.
  Sources sources;
  sources.system_file = (dir_ / "zero").string();
  sources.local_file = (dir_ / "fed_fifo").string();
  Config config;
  EXPECT_EQ(ResolveLogged(sources, &config),
            std::vector<std::string>{"No config file found, using env"});
  EXPECT_EQ(config.Logs, "info");
}

// The bound is on the bytes up to the end of the first value, not on the size of the file.
TEST_F(FileLayerTest, ReadsTheFirstValueOnlyAndBoundsIt) {
  const std::string object = R"({"loglevel": "debug"})";
  // A good object followed by more than the bound: only the object is read.
  const std::string followed = Write("followed.json", object + "\n");
  // Growing the file adds zero bytes, which are not JSON, so success also shows that the tail was
  // not parsed.
  fs::resize_file(followed, kMaxFileBytes + (4 << 20));
  // One value larger than the bound.
  const std::string huge =
      Write("huge.json", R"({"loglevel": ")" + std::string(kMaxFileBytes, 'x') + R"("})");
  // Exactly at the bound: still read.
  const std::string padding(kMaxFileBytes - object.size(), ' ');
  // Leading white space counts: the spaces and the object together are exactly kMaxFileBytes long,
  // and "junk" starts just past the bound.
  const std::string at_bound = Write("at_bound.json", padding + object + "junk");

  json::Value layer;
  Status s = FileLayer(followed, &layer);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(Render(layer), R"({loglevel:"debug"})");

  s = FileLayer(at_bound, &layer);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(Render(layer), R"({loglevel:"debug"})");

  // The text alone fills the bound, so the value cannot end within it; the result has to be an
  // error, not a shortened text.
  s = FileLayer(huge, &layer);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("larger than"), std::string::npos) << s.message();
}

// The start-up reads two keys: a file of a large first value keeps those alone, every other member
// checked but not built, and a key holding anything but text keeps only its kind.
TEST_F(FileLayerTest, KeysAloneAreKeptOfALargeValue) {
  // The first "loglevel" sets the member's place and the second its value, so it is rendered
  // before "plek-catalog" although its final text comes after.
  std::string text = R"({"loglevel": "first", "big": [)";
  for (int i = 0; i < 100000; ++i) text += std::string(i == 0 ? "" : ",") + R"({"k":[1,2,"x"]})";
  text += R"(], "plek-catalog": {"nested": ["deep"]}, "other": "x", "loglevel": "l\u0061st"} tail)";
  static constexpr std::string_view kKeys[] = {"plek-catalog", "loglevel"};
  json::Value layer;
  const Status s = FileLayer(Write("large.json", text), kKeys, &layer);
  ASSERT_THAT(s, IsOk());
  EXPECT_EQ(Render(layer), R"({loglevel:"last",plek-catalog:{}})");

  // For the account of a file's members, the others are kept by name and kind, a bounded few.
  FileProblem problem;
  // Passing a problem also keeps members outside kKeys: the list "big" without its elements and
  // "other" with its text emptied.
  ASSERT_TRUE(FileLayer(Write("large.json", text), kKeys, &layer, &problem).ok());
  EXPECT_EQ(Render(layer), R"({loglevel:"last",big:[],plek-catalog:{},other:""})");
  std::string many = "{";
  for (size_t i = 0; i < kMaxOtherMembers + 5; ++i) {
    many += "\"m" + std::to_string(i) + "\":\"" + std::string(1000, 'v') + "\",";
  }
  many += R"("loglevel":"x"})";
  ASSERT_TRUE(FileLayer(Write("many.json", many), kKeys, &layer, &problem).ok());
  // The limit holds for the other members alone: kMaxOtherMembers of them stay, and "loglevel" is
  // added although it comes after the limit was reached.
  ASSERT_EQ(layer.members.size(), kMaxOtherMembers + 1);
  EXPECT_EQ(layer.members.front().first, "m0");
  EXPECT_EQ(layer.members.front().second.text, "");
  EXPECT_EQ(layer.members.back().first, "loglevel");
  EXPECT_EQ(layer.members.back().second.text, "x");

  // The number 1.5 is kept as a kind without its digits, hence nothing after "loglevel:" in the
  // rendering; "x" is dropped because no problem is passed here.
  static const struct {
    const char* name;
    const char* text;
    const char* render;  // Null: the file is not a layer.
  } kCases[] = {
      {"every kind of key", R"({"loglevel":1.5,"plek-catalog":[1],"x":{}})",
       "{loglevel:,plek-catalog:[]}"},
      {"null is an empty layer", "null", "{}"},
      {"a fault far from the keys", R"({"loglevel":"a","x":[1,]})", nullptr},
      {"not an object", R"(["loglevel"])", nullptr},
      {"empty", " ", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    json::Value got;
    const Status cs = FileLayer(Write("case.json", c.text), kKeys, &got);
    ASSERT_EQ(cs.ok(), c.render != nullptr) << cs.message();
    if (c.render != nullptr) {
      EXPECT_EQ(Render(got), c.render);
    }
  }
}

// What this process has read through read(2) and its kin so far.
uint64_t BytesReadByThisProcess() {
  // rchar counts bytes handed over by read calls, from the page cache as well as from the disk, so
  // a cached file is not missed. Memory mappings are not counted.
  std::ifstream io("/proc/self/io");
  std::string field;
  uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Only the first value is read: a large tail after it must not pass through read(2) at all.
TEST_F(FileLayerTest, NothingAfterTheFirstValueIsRead) {
  const std::string path = Write("tail.json", R"({"loglevel": "debug"})"
                                              "\n");
  constexpr uint64_t kTail = 64 << 20;
  // Extends the file to 64 MiB as a hole, which takes little disk space but would still count in
  // full if it were read.
  fs::resize_file(path, kTail);
  const uint64_t before = BytesReadByThisProcess();
  json::Value layer;
  ASSERT_TRUE(FileLayer(path, &layer).ok());
  const uint64_t read = BytesReadByThisProcess() - before;
  // One buffer of the reader, and the proc file itself.
  EXPECT_LT(read, uint64_t{1} << 20);
  EXPECT_EQ(Render(layer), R"({loglevel:"debug"})");
}

// Large objects take their members through an index; names repeated before and after it starts
// must keep their first place and take their last value.
TEST_F(FileLayerTest, LargeObjectKeepsEveryRuleOfRepeatedMembers) {
  constexpr int kMembers = 100000;
  // k3 appears three times: "early" here, "3" in the loop and "late" at the end.
  std::string text = R"({"loglevel": "first", "k3": "early")";
  for (int i = 0; i < kMembers; ++i) {
    text += ",\"k" + std::to_string(i) + "\":\"" + std::to_string(i) + "\"";
  }
  text += R"(, "k3": "late", "k99999": {"nested": [1]}, "loglevel": "last", "k0": null})";
  json::Value layer;
  ASSERT_TRUE(FileLayer(Write("large.json", text), &layer).ok());
  // k0 to k99999 and "loglevel" make 100001 names; the repeats add none.
  ASSERT_EQ(layer.members.size(), static_cast<size_t>(kMembers) + 1);
  EXPECT_EQ(layer.members[0].first, "loglevel");
  EXPECT_EQ(layer.members[1].first, "k3");
  EXPECT_EQ(layer.members[2].first, "k0");
  // The order is loglevel, k3, k0, k1, k2, k4: k3 already has its place at index 1, so the loop
  // does not add it again after k2.
  EXPECT_EQ(layer.members[5].first, "k4");
  EXPECT_EQ(layer.members.back().first, "k99999");
  EXPECT_EQ(Render(layer.members[1].second), R"("late")");
  EXPECT_EQ(Render(layer.members[2].second), "null");
  EXPECT_EQ(Render(layer.members[6].second), R"("5")");
  EXPECT_EQ(Render(layer.members.back().second), "{nested:[1]}");
  EXPECT_EQ(LookupText(std::vector<json::Value>{layer}, "loglevel", "default"), "last");
  EXPECT_EQ(LookupText(std::vector<json::Value>{layer}, "k54321", "default"), "54321");
}

// The end of the first value is found the same however the text is cut into pieces.
TEST(FirstValueScannerTest, FindsTheEndOfTheFirstValue) {
  // A word such as null is not recognised but cut after five bytes, the length of "false", so
  // "null {}" ends at 5 with the space included. A number ends before the byte that cannot belong
  // to it, and at the end of the text stays open, since digits could follow. Closing brackets are
  // counted without matching their kind, so "{]}" ends at 2.
  static const struct {
    const char* name;
    std::string text;
    size_t end;  // FirstValueScanner::kNotYet: the whole text is needed
  } kCases[] = {
      {"object", R"({"a":1} {"b":2})", 7},
      {"nested containers", R"( [{"a":[1,{}]}, 2] x)", 18},
      {"brackets inside strings", R"({"}": "]{[", "x": 1}tail)", 20},
      {"escaped quote and backslash", R"({"a\"}": "b\\"}x)", 15},
      {"top-level string", R"("a\"b" rest)", 6},
      {"null", "null {}", 5},
      {"null followed at once", "nullx", 5},
      {"bare word cut at the longest literal", "falsey", 5},
      {"number ends at a non-number byte", "-12.5e+3,", 8},
      {"number to the end", "42", FirstValueScanner::kNotYet},
      {"unclosed object", R"({"a": [1, 2)", FirstValueScanner::kNotYet},
      {"unclosed string in an object", R"({"a}": )", FirstValueScanner::kNotYet},
      {"white space only", " \n\t\r", FirstValueScanner::kNotYet},
      {"a closing bracket ends a mismatched container", "{]}", 2},
      {"leading white space counts", "\n\n{}", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // One byte at a time puts a cut inside each escape and string, so the scanner has to carry
    // that state from piece to piece.
    for (size_t step : {c.text.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE("pieces of " + std::to_string(step));
      FirstValueScanner scanner;
      size_t end = FirstValueScanner::kNotYet;
      for (size_t at = 0; at < c.text.size() && end == FirstValueScanner::kNotYet; at += step) {
        // Feed answers with an offset in its own piece. For the first row in pieces of 3, the
        // third piece starts at 6 and gives 1, so the end is 7.
        const size_t in_piece = scanner.Feed(std::string_view(c.text).substr(at, step));
        if (in_piece != FirstValueScanner::kNotYet) end = at + in_piece;
      }
      EXPECT_EQ(end, c.end);
      if (end != FirstValueScanner::kNotYet) {
        // Once the end is found, no later byte belongs to the value, so Feed answers 0.
        EXPECT_EQ(scanner.Feed("more"), 0u);
      }
    }
  }
}

TEST(LookupTextTest, FirstLayerHoldingThePathDecides) {
  auto parse = [](const char* text) {
    json::Value v;
    EXPECT_TRUE(json::ParseFirstValue(text, &v).ok()) << text;
    return v;
  };
  static const struct {
    const char* name;
    const char* low;
    const char* high;
    const char* key;
    const char* result;
  } kCases[] = {
      {"dotted key follows nested objects", R"({})", R"({"a":{"b":"deep"}})", "a.b", "deep"},
      {"dot is not part of a member name", R"({})", R"({"a.b":"flat"})", "a.b", "default"},
      {"non-object on the way finds nothing in that layer", R"({"a":{"b":"low"}})",
       R"({"a":"text"})", "a.b", "low"},
      {"object at the path decides for the default", R"({"a":"low"})", R"({"a":{"b":"x"}})", "a",
       "default"},
      {"absent everywhere", R"({"b":"x"})", R"({"c":"y"})", "a", "default"},
      {"lower layer answers when the higher lacks the key", R"({"a":"low"})", R"({"b":"x"})", "a",
       "low"},
      {"false decides for the default", R"({"a":"low"})", R"({"a":false})", "a", "default"},
      {"empty text is a result", R"({"a":"low"})", R"({"a":""})", "a", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lowest layer first: the lookup prefers the back. With low {"a":{"b":"low"}} and high
    // {"a":"text"}, "a.b" breaks off at the text in high and is answered by low.
    const std::vector<json::Value> layers = {parse(c.low), parse(c.high)};
    EXPECT_EQ(LookupText(layers, c.key, "default"), c.result);
  }
  // An empty stack has no layer to decide, so the default is returned.
  EXPECT_EQ(LookupText({}, "a", "default"), "default");
}

}  // namespace
}  // namespace plek::conf
