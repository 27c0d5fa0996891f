// plek-inspect on where its settings came from and on what to do, run from a scratch working
// directory with an environment of the test's own: the "config" member and its warnings, each
// warning and hint also on standard error, and a document that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/e2e_case.h"

namespace plek::e2e {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr char kLocalFile[] = "./conf/local_scheduler.json";

class InspectConfigTest : public E2eTest {
 protected:
  // The environment of a case without the catalog URL's variable, so a file may set it.
  std::vector<std::string> EnvWithoutUrl(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    for (auto& entry : Env(extra)) {
      if (!entry.starts_with(std::string(kUrlVariable) + "=")) env.push_back(entry);
    }
    return env;
  }

  void WriteLocalFile(const std::string& content) {
    std::filesystem::create_directories(File("conf"));
    std::ofstream(File(kLocalFile), std::ios::binary) << content;
  }

  std::unique_ptr<Process> Inspect(std::vector<std::string> env) {
    return RunToExit(Options(kInspect, std::move(env)));
  }

  // Each warning of the document is also one line on standard error.
  static void ExpectWarningsOnStderr(const Json& config, const Process& run) {
    const auto lines = SplitLines(run.Stderr());
    for (const auto& w : config["warnings"]) {
      EXPECT_THAT(lines, Contains("plek-inspect: warning: " + w.get<std::string>()));
    }
    // Lines and colour: every line is the inspector's own, and a pipe gets no colour.
    for (const auto& line : lines) {
      EXPECT_TRUE(line.starts_with("plek-inspect: ")) << line;
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
  }
};

TEST_F(InspectConfigTest, SaysWhereEachSettingCameFromAndWhatWasWrong) {
  WriteLocalFile(R"({"plek-catalog": ")" + server().BaseUrl() +
                 R"(", "loglevel": 5, "LogLevel": "debug"})");
  auto run = Inspect(EnvWithoutUrl(
      {"PLEKSCHEDULER__PLEK_CATALOG=http://127.0.0.1:1/", "PLEKSCHEDULER_LOGLEVEL=debug"}));
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(ExitCode(*run), 0) << run->Stderr();
  const Json config = Json::parse(run->Stdout())["config"];
  EXPECT_EQ(config["keys"]["plek-catalog"],
            (Json{{"value", server().BaseUrl()}, {"from", std::string("file ") + kLocalFile}}));
  EXPECT_EQ(config["keys"]["loglevel"], (Json{{"value", "info"}, {"from", "default"}}));
  const std::vector<std::string> want = {
      std::string("file ") + kLocalFile +
          R"(: member "LogLevel" names no key; did you mean "loglevel"?)",
      std::string("file ") + kLocalFile +
          R"(: "loglevel" is a number, not a text; its default "info" is used)",
      "environment variable PLEKSCHEDULER__PLEK_CATALOG sets no key; for \"plek-catalog\" name it "
      "PLEKSCHEDULER__PLEK-CATALOG",
      "environment variable PLEKSCHEDULER_LOGLEVEL sets no key; for \"loglevel\" name it "
      "PLEKSCHEDULER__LOGLEVEL",
  };
  for (const auto& w : want) EXPECT_THAT(config["warnings"], Contains(w));
  if (!SystemConfigPresent()) {
    EXPECT_EQ(config["warnings"].size(), want.size());
  }
  ExpectWarningsOnStderr(config, *run);
}

TEST_F(InspectConfigTest, AFileThatIsIgnoredAndAPasswordThatIsHidden) {
  // A trailing comma: the file is passed over, so the environment's URL decides.
  WriteLocalFile(R"({"plek-catalog": "http://127.0.0.1:1/",})");
  const std::string url = "http://op:s3cret@127.0.0.1:" + std::to_string(server().port()) + "/";
  auto run = Inspect(Env({}, url));
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(ExitCode(*run), 0) << run->Stderr();
  EXPECT_EQ(run->Stdout().find("s3cret"), std::string::npos);
  const Json config = Json::parse(run->Stdout())["config"];
  EXPECT_EQ(config["keys"]["plek-catalog"],
            (Json{{"value", "http://op:***@127.0.0.1:" + std::to_string(server().port()) + "/"},
                  {"from", std::string("environment ") + kUrlVariable}}));
  EXPECT_THAT(config["warnings"], Contains(std::string("configuration file ") + kLocalFile +
                                           " found but ignored: malformed JSON at byte 39"));
  ExpectWarningsOnStderr(config, *run);
}

// A list answer that is not 2xx: its status with advice for its class, then the start of its
// body, escaped, on the next line.
TEST_F(InspectConfigTest, AListStatusWithAdviceAndTheStartOfItsBody) {
  const std::string page = "<html>\x1b[2J" + std::string(300, 'x');
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string advice;
    std::string began;
  } kCases[] = {
      {"not found", 404, "{\"error\":\"no such path\"}", "check the catalog URL's path",
       "the answer began: \"{\"error\":\"no such path\"}\""},
      {"forbidden", 403, "", "refused the credentials", "the answer had no body"},
      {"the catalog's own failure", 500, page, "the catalog failed on its own side",
       "the answer began: \"<html>\\x1b[2J" + std::string(200 - 10, 'x') + "\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().SetRule(kListPath, {.status = c.status, .body = c.body});
    auto run = Inspect(Env());
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 2);
    const auto lines = SplitLines(run->Stderr());
    const std::string status_line =
        "plek-inspect: the workspace list answer had status " + std::to_string(c.status) + ": ";
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.starts_with(status_line); });
    ASSERT_NE(at, lines.end()) << run->Stderr();
    EXPECT_THAT(*at, HasSubstr(c.advice));
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], "plek-inspect: hint: " + c.began);
  }
}

TEST_F(InspectConfigTest, HintsBesideAFailedListRequest) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const std::string proxy = "http://op:s3cret@127.0.0.1:" + std::to_string(dead.port()) + "/";
  const struct {
    const char* name;
    std::string url;
    std::vector<std::string> env;
    std::string hint;
  } kCases[] = {
      {"no trailing slash",
       server().BaseUrl().substr(0, server().BaseUrl().size() - 1),
       {},
       "does not end with \"/\""},
      // The catalog's name never resolves; only the proxy, on this machine, is asked.
      {"a proxy that cannot be reached",
       "http://catalog.invalid/",
       {"http_proxy=" + proxy},
       "the request went through the proxy \"http://op:***@127.0.0.1:" +
           std::to_string(dead.port()) + "/\" from http_proxy"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto run = Inspect(Env(c.env, c.url));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1);
    const auto lines = SplitLines(run->Stderr());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2],
                ::testing::StartsWith("plek-inspect: the workspace list request to "));
    EXPECT_THAT(lines.back(), ::testing::StartsWith("plek-inspect: hint: "));
    EXPECT_THAT(lines.back(), HasSubstr(c.hint));
    EXPECT_EQ(run->Stderr().find("s3cret"), std::string::npos);
  }
}

// A failed list request still gets the document, with the request's error and where the URL came
// from, which is what such a failure needs; the exit status stays 1. A URL that nobody set, or
// one set empty, is said to be so.
TEST_F(InspectConfigTest, AFailedListRequestStillGetsTheReport) {
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const std::string built_in =
      "plek-inspect: warning: the catalog URL is the built-in default https://localhost:49618/; "
      "set PLEKSCHEDULER__PLEK-CATALOG or \"plek-catalog\" in /etc/plek/scheduler.json or "
      "./conf/local_scheduler.json";
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string local_file;  // empty for none
    std::string from;
    std::string cause_start;
    bool built_in_warning;
  } kCases[] = {
      {"refused, the URL from the environment",
       {std::string(kUrlVariable) + "=" + dead.Url()},
       "",
       std::string("environment ") + kUrlVariable,
       "plek-inspect: the workspace list request to " + dead.Url() + " failed: ",
       false},
      {"set empty in the local file",
       {},
       R"({"plek-catalog": ""})",
       std::string("file ") + kLocalFile,
       std::string("plek-inspect: the workspace list request failed: the catalog URL is empty "
                   "(set so by file ") +
           kLocalFile + ")",
       false},
      {"nobody set it",
       {},
       "",
       "default",
       "plek-inspect: the workspace list request to https://localhost:49618/ (built-in default) "
       "failed: ",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(File("conf"));
    if (!c.local_file.empty()) WriteLocalFile(c.local_file);
    auto env = EnvWithoutUrl({});
    env.insert(env.end(), c.env.begin(), c.env.end());
    auto run = Inspect(env);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << run->Stderr();
    const auto lines = SplitLines(run->Stderr());
    EXPECT_THAT(lines, Contains(::testing::StartsWith(c.cause_start))) << run->Stderr();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), built_in) != lines.end(), c.built_in_warning)
        << run->Stderr();
    const Json doc = Json::parse(run->Stdout(), nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(doc.is_object()) << run->Stdout();
    EXPECT_EQ(doc["config"]["keys"]["plek-catalog"]["from"], c.from);
    EXPECT_EQ(doc["workflows"], Json::array());
    EXPECT_EQ(doc["report"]["components"], Json::array());
    ASSERT_TRUE(doc["report"]["list"].contains("error")) << doc["report"].dump();
    EXPECT_FALSE(doc["report"]["list"]["error"].get<std::string>().empty());
  }
  {
    SCOPED_TRACE("the other formats print nothing then");
    auto options = Options(kInspect, Env({}, dead.Url()));
    options.args = {"--format", "dot"};
    auto dot = RunToExit(options);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(ExitCode(*dot), 1);
    EXPECT_EQ(dot->Stdout(), "");
  }
}

TEST_F(InspectConfigTest, AFailedWriteOfTheDocumentIsSaid) {
  // The shell drops a variable whose name holds "-", so the URL comes from the local file.
  WriteLocalFile(R"({"plek-catalog": ")" + server().BaseUrl() + R"("})");
  auto options = Options("/bin/sh", EnvWithoutUrl({}));
  options.args = {"-c", "exec \"$0\" >/dev/full", kInspect};
  auto run = RunToExit(options);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(ExitCode(*run), 1);
  const auto lines = SplitLines(run->Stderr());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "plek-inspect: cannot write standard output: No space left on device");
}

}  // namespace
}  // namespace plek::e2e
