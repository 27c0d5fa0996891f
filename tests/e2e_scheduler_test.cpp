// plek-scheduler run as a user runs it: its output, the files it leaves, what the catalog
// receives, and how it idles and ends.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "support/e2e_case.h"

namespace plek::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class SchedulerTest : public E2eTest {
 protected:
  // Expects the full load of "test-alpr": the diagram file and every component requested.
  void ExpectAlprLoaded() {
    EXPECT_EQ(ReadFile(File("graph.xml")), SampleDiagram("test-alpr"));
    std::vector<std::string> expected = {kListPath};
    expected.insert(expected.end(), kAlprComponentPaths.begin(), kAlprComponentPaths.end());
    EXPECT_THAT(RequestPaths(server()), ElementsAreArray(expected));
  }

  // Starts the service in the working directory with `env`, standard input and output on
  // /dev/null and standard error on `err`; the pid, or -1 when it could not fork.
  pid_t StartWithStandardError(int err, std::vector<std::string> env) {
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(wd().c_str()) != 0) {
      ::_exit(127);
    }
    char* argv[] = {const_cast<char*>(kScheduler.c_str()), nullptr};
    ::execve(kScheduler.c_str(), argv, envp.data());
    ::_exit(127);
  }
};

TEST_F(SchedulerTest, FatalExitWhenTheListCannotBeFetched) {
  if (SystemConfigPresent()) GTEST_SKIP() << "/etc/plek/scheduler.json changes the start-up lines";
  DeadPort dead;
  ASSERT_NE(dead.port(), 0);
  const struct {
    const char* name;
    std::string url;
    bool color;
    std::string shown = url;  // the URL as the fatal line names it
  } kCases[] = {
      {"nothing listens", dead.Url(), false},
      {"password in the URL", "http://reader:s3cret@127.0.0.1:" + std::to_string(dead.port()) + "/",
       false, "http://reader:***@127.0.0.1:" + std::to_string(dead.port()) + "/"},
      {"password in a URL without its final slash",
       "http://reader:s3cret@127.0.0.1:" + std::to_string(dead.port()), false,
       "http://reader:***@127.0.0.1:" + std::to_string(dead.port())},
      {"nothing listens, in colour", dead.Url(), true},
      {"empty URL", "", false},
      {"scheme neither http nor https", "ftp://127.0.0.1:" + std::to_string(dead.port()) + "/",
       false},
      {"no scheme", "127.0.0.1:" + std::to_string(dead.port()), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plek::testing::TempDir wd;
    auto options = Options(
        kScheduler,
        Env(c.color ? std::vector<std::string>{} : std::vector<std::string>{"NO_COLOR=1"}, c.url));
    options.cwd = wd.path();
    auto run = RunToExit(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(ExitCode(*run), 1) << plek::testing::DescribeWaitStatus(run->wait_status());
    EXPECT_EQ(run->Stderr(), "") << "no workflow name, no diagnostic";

    const std::string out = run->Stdout();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const auto lines = SplitLines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(DefaultInfoPattern(kNoConfigMessage))))
        << lines[0];
    // The message ends with the URL: the client's error text is not in it.
    const std::string fatal = kFatalMessage + c.shown;
    const std::regex expected =
        c.color ? std::regex(R"(\x1b\[90m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\x1b\[0m )"
                             R"(\x1b\[31mFTL\x1b\[0m \x1b\[1m)" +
                             Literal(fatal) + R"(\x1b\[0m)")
                : std::regex(PlainConsolePattern("FTL", fatal));
    EXPECT_TRUE(std::regex_match(lines[1], expected)) << lines[1];

    EXPECT_FALSE(Exists(wd.path() + "/argo_workflows"));
    EXPECT_FALSE(Exists(wd.path() + "/graph.xml"));
  }
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(SchedulerTest, PrintsTheNamesEnsuresTheDirectoryAndLoadsTestAlpr) {
  auto run = RunService(Options(kScheduler, Env({"NO_COLOR=1"})));
  ASSERT_NE(run, nullptr);

  EXPECT_THAT(SplitLines(run->Stderr()),
              UnorderedElementsAre("test-alpr", "traffic-counting", "face-blur"));
  const auto lines = SplitLines(run->Stdout());
  ASSERT_EQ(lines.size(), SystemConfigPresent() ? 1u : 2u) << run->Stdout();
  if (!SystemConfigPresent()) {
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(DefaultInfoPattern(kNoConfigMessage))))
        << lines[0];
  }
  EXPECT_TRUE(
      std::regex_match(lines.back(), std::regex(PlainConsolePattern("INF", kCreatedMessage))))
      << lines.back();

  ASSERT_TRUE(IsDirectory(File("argo_workflows")));
  EXPECT_EQ(ModeOf(File("argo_workflows")), 0755 & ~CurrentUmask());
  EXPECT_EQ(ModeOf(File("graph.xml")), 0660 & ~CurrentUmask());
  ExpectAlprLoaded();
}

// Idle is asleep: over a window longer than any periodic wake-up of a second, the kernel counts
// not a nanosecond of running, no timeslice and no read or write call (so no output either). The
// counts hold on a busy machine, where the time things take does not.
TEST_F(SchedulerTest, IdlesWithoutProcessorTimeUntilASignalEndsIt) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    server().ClearRequests();
    plek::testing::TempDir wd;
    auto options = Options(kScheduler, Env());
    options.cwd = wd.path();
    auto run = RunToIdle(options);
    ASSERT_NE(run, nullptr);
    const auto before = run->Activity();
    ASSERT_TRUE(before.has_value());
    std::this_thread::sleep_for(1100ms);
    const auto after = run->Activity();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(*after == *before)
        << "while idle: " << before->ToString() << ", then " << after->ToString();
    EXPECT_FALSE(run->ended());
    EXPECT_EQ(RequestPaths(server()).size(), 1 + kAlprComponentPaths.size());

    ASSERT_TRUE(run->Signal(sig));
    ASSERT_TRUE(run->WaitForExit(kRunBound));
    EXPECT_TRUE(WIFSIGNALED(run->wait_status()) && WTERMSIG(run->wait_status()) == sig)
        << plek::testing::DescribeWaitStatus(run->wait_status());
  }
}

TEST_F(SchedulerTest, WithoutTestAlprWritesAnEmptyDiagramAndStillIdles) {
  // Any answer to the list request is a list, whatever its status; only a failed request is fatal.
  static const struct {
    const char* name;
    catalog_server::Rule rule;
    std::vector<std::string> names;
  } kCases[] = {
      {"two other workflows",
       {.body = R"({"Workflows":{"traffic-counting":{"computing":{"c":)"
                R"({"referenceID":"6153a0c1e4b0a7d2f1c3e902"}}},)"
                R"("face-blur":"{}"},"status":"ok"})"},
       {"face-blur", "traffic-counting"}},
      {"no Workflows member", {.body = R"({"workflows":{"test-alpr":{}}})"}, {}},
      {"an error page with status 500",
       {.status = 500,
        .body = "<html><body>Internal Server Error</body></html>",
        .content_type = "text/html"},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    server().SetRule(kListPath, c.rule);
    plek::testing::TempDir wd;
    std::ofstream(wd.path() + "/graph.xml") << "<old diagram/>";
    auto options = Options(kScheduler, Env({"NO_COLOR=1"}));
    options.cwd = wd.path();
    auto run = RunService(options);
    ASSERT_NE(run, nullptr);

    EXPECT_EQ(Sorted(SplitLines(run->Stderr())), c.names);
    EXPECT_TRUE(std::regex_match(SplitLines(run->Stdout()).back(),
                                 std::regex(PlainConsolePattern("INF", kCreatedMessage))))
        << run->Stdout();
    EXPECT_TRUE(IsDirectory(wd.path() + "/argo_workflows"));
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), "") << "truncated";
    EXPECT_THAT(RequestPaths(server()), ElementsAre(kListPath)) << "no component requested";
  }
}

TEST_F(SchedulerTest, LeavesAnythingNamedArgoWorkflowsAlone) {
  static const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> unchanged;
  } kCases[] = {
      {"a directory",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         std::ofstream(p + "/kept") << "kept";
       },
       [](const std::string& p) {
         return IsDirectory(p) && ModeOf(p) == 0700 && ReadFile(p + "/kept") == "kept";
       }},
      {"a regular file", [](const std::string& p) { std::ofstream(p) << "not a directory"; },
       [](const std::string& p) { return ReadFile(p) == "not a directory" && !IsDirectory(p); }},
      {"a dangling symbolic link",
       [](const std::string& p) { (void)!::symlink("nowhere", p.c_str()); },
       [](const std::string& p) {
         return std::filesystem::is_symlink(p) && std::filesystem::read_symlink(p) == "nowhere";
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server().ClearRequests();
    plek::testing::TempDir wd;
    const std::string path = wd.path() + "/argo_workflows";
    c.make(path);
    auto options = Options(kScheduler, Env({"NO_COLOR=1"}));
    options.cwd = wd.path();
    auto run = RunService(options);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Stdout().find(kCreatedMessage), std::string::npos) << run->Stdout();
    EXPECT_TRUE(c.unchanged(path));
    EXPECT_EQ(ReadFile(wd.path() + "/graph.xml"), SampleDiagram("test-alpr"));
    EXPECT_EQ(RequestPaths(server()).size(), 1 + kAlprComponentPaths.size());
  }
}

// A FIFO nobody reads, as graph.xml, must not hold the load at its open: the write fails and
// every component is still asked for. Piped, the names stay raw, control bytes and all.
TEST_F(SchedulerTest, AFifoAsGraphXmlDoesNotStopTheLoad) {
  ASSERT_EQ(::mkfifo(File("graph.xml").c_str(), 0600), 0);
  server().SetRule(kListPath,
                   testing::Json(R"({"Workflows":{"test-alpr":)" + SampleWorkflowJson("test-alpr") +
                                 R"(,"bell\u0007and\u001b[2J":{}}})"));
  auto run = RunService(Options(kScheduler, Env({"NO_COLOR=1"})));
  ASSERT_NE(run, nullptr);
  std::vector<std::string> expected = {kListPath};
  expected.insert(expected.end(), kAlprComponentPaths.begin(), kAlprComponentPaths.end());
  EXPECT_THAT(RequestPaths(server()), ElementsAreArray(expected));
  struct stat st;
  ASSERT_EQ(::lstat(File("graph.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_THAT(SplitLines(run->Stderr()), UnorderedElementsAre("test-alpr", "bell\aand\x1b[2J"));
}

// On a terminal the same names cannot drive it: their control bytes arrive as escapes.
TEST_F(SchedulerTest, NamesOnATerminalHaveTheirControlBytesEscaped) {
  server().SetRule(kListPath,
                   testing::Json(R"({"Workflows":{"bell\u0007and\u001b[2J":{},"two\nlines":{}}})"));
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = StartWithStandardError(slave, Env({"NO_COLOR=1"}));
  ASSERT_GE(pid, 0);
  ::close(slave);
  // Read until both names came, the child ended, or a bound that only keeps the suite from hanging.
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + kRunBound;
  while (std::count(got.begin(), got.end(), '\n') < 2 &&
         std::chrono::steady_clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // The terminal turns each line end into CR LF.
  std::vector<std::string> lines;
  for (auto& line : SplitLines(got)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_THAT(lines, UnorderedElementsAre("bell\\x07and\\x1b[2J", "two\\nlines")) << got;
}

// Under systemd standard error is the journal, which $JOURNAL_STREAM names by device and inode:
// there a line break in a name would forge a log line of its own, so names come escaped; a
// $JOURNAL_STREAM that names another file changes nothing.
TEST_F(SchedulerTest, NamesIntoTheJournalHaveTheirControlBytesEscaped) {
  server().SetRule(kListPath, testing::Json(R"({"Workflows":{"a\nFTL forged":{}}})"));
  static const struct {
    const char* name;
    bool same_file;
    const char* want;
  } kCases[] = {
      {"standard error is the journal", true, "a\\nFTL forged\n"},
      {"the journal is another file", false, "a\nFTL forged\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string err_path = File("stderr.txt");
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(err, &st), 0);
    const auto ino = static_cast<unsigned long>(st.st_ino) + (c.same_file ? 0 : 1);
    const pid_t pid = StartWithStandardError(
        err, Env({"NO_COLOR=1",
                  "JOURNAL_STREAM=" + std::to_string(static_cast<unsigned long>(st.st_dev)) + ":" +
                      std::to_string(ino)}));
    ASSERT_GE(pid, 0);
    ::close(err);
    // The names are written before the load; a bound that only keeps the suite from hanging.
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + kRunBound;
    while (got.find("forged\n") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      got = ReadFile(err_path).value_or("");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(ReadFile(err_path), c.want);
  }
}

TEST_F(SchedulerTest, UnwritableWorkingDirectoryStillLoads) {
  // Root ignores permission bits, so the service runs as nobody in a directory it cannot write.
  ASSERT_EQ(::chmod(wd().c_str(), 0755), 0);
  const std::string sealed = File("sealed");
  ASSERT_EQ(::mkdir(sealed.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sealed.c_str(), 0555), 0);
  auto options = Options(kScheduler, Env({"NO_COLOR=1"}));
  options.cwd = sealed;
  if (::geteuid() == 0) {
    options.uid = 65534;
    options.gid = 65534;
  } else if (::access(sealed.c_str(), W_OK) == 0) {
    GTEST_SKIP() << "this user can write a directory of mode 0555";
  }

  auto run = RunService(options);
  ASSERT_NE(run, nullptr);
  EXPECT_THAT(SplitLines(run->Stderr()),
              UnorderedElementsAre("test-alpr", "traffic-counting", "face-blur"));
  EXPECT_EQ(run->Stdout().find(kCreatedMessage), std::string::npos) << run->Stdout();
  EXPECT_FALSE(Exists(sealed + "/argo_workflows"));
  EXPECT_FALSE(Exists(sealed + "/graph.xml"));
  std::vector<std::string> expected = {kListPath};
  expected.insert(expected.end(), kAlprComponentPaths.begin(), kAlprComponentPaths.end());
  EXPECT_THAT(RequestPaths(server()), ElementsAreArray(expected)) << "loading goes on";
}

TEST_F(SchedulerTest, CookiesOfEarlierAnswersGoWithEveryLaterRequest) {
  server().SetRule(kListPath, {.headers = {{"Set-Cookie", "session=abc123; Path=/"},
                                           {"Set-Cookie", "tenant=vision-lab; Path=/v1"}}});
  server().SetRule(kDetectPath, {.headers = {{"Set-Cookie", "seen=detect; Path=/v1/"}}});
  auto run = RunService(Options(kScheduler, Env()));
  ASSERT_NE(run, nullptr);

  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1 + kAlprComponentPaths.size());
  EXPECT_EQ(requests[0].path, kListPath);
  EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].path);
    // Longer paths first; "seen" comes from the first component's answer.
    EXPECT_EQ(requests[i].Header("Cookie"), requests[i].path == kDetectPath
                                                ? "tenant=vision-lab; session=abc123"
                                                : "seen=detect; tenant=vision-lab; session=abc123");
  }
}

TEST_F(SchedulerTest, ArgumentsChangeNothing) {
  // The output of a run with the times taken out, the files it leaves and what it asked for.
  auto observe = [&](const std::vector<std::string>& args) {
    server().ClearRequests();
    plek::testing::TempDir wd;
    auto options = Options(kScheduler, Env({"NO_COLOR=1"}));
    options.cwd = wd.path();
    options.args = args;
    auto run = RunService(options);
    std::vector<std::string> seen;
    if (run == nullptr) return seen;
    static const std::regex kTime(R"(^\S+ (\S+ )?)");
    for (const auto& line : SplitLines(run->Stdout())) {
      seen.push_back("out " + std::regex_replace(line, kTime, ""));
    }
    for (const auto& name : Sorted(SplitLines(run->Stderr()))) seen.push_back("err " + name);
    seen.push_back("graph.xml " + ReadFile(wd.path() + "/graph.xml").value_or("(none)"));
    seen.push_back(std::string("directory ") +
                   (IsDirectory(wd.path() + "/argo_workflows") ? "yes" : "no"));
    for (const auto& path : RequestPaths(server())) seen.push_back("request " + path);
    return seen;
  };
  const auto plain = observe({});
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(observe({"--help"}), plain);
  EXPECT_EQ(observe({"traffic-counting", "-v", "--catalog=http://127.0.0.1:1/", ""}), plain);
}

TEST_F(SchedulerTest, CreatedLineBytes) {
  if (SystemConfigPresent()) GTEST_SKIP() << "/etc/plek/scheduler.json changes the start-up lines";
  const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)";
  const std::string default_line =
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \x1b\[1;34m\[I\]\x1b\[0m  )" +
      Literal(kNoConfigMessage) + "\n";
  const std::string coloured = R"(\x1b\[90m)" + time + R"((Z|[+-]\d\d:\d\d)\x1b\[0m )" +
                               R"(\x1b\[32mINF\x1b\[0m \x1b\[1m)" + Literal(kCreatedMessage) +
                               R"(\x1b\[0m)" + "\n";
  static const struct {
    const char* name;
    std::vector<std::string> env;
    std::string created_line;
  } kCases[] = {
      {"NO_COLOR set",
       {"NO_COLOR=1"},
       time + R"((Z|[+-]\d\d:\d\d) INF )" + Literal(kCreatedMessage) + "\n"},
      {"NO_COLOR unset", {}, coloured},
      {"NO_COLOR empty", {"NO_COLOR="}, coloured},
      {"zone UTC", {"NO_COLOR=yes", "TZ=UTC"}, time + "Z INF " + Literal(kCreatedMessage) + "\n"},
      {"zone two hours east",
       {"NO_COLOR=1", "TZ=XYZ-2"},
       time + R"(\+02:00 INF )" + Literal(kCreatedMessage) + "\n"},
      {"zone five and a half hours west",
       {"NO_COLOR=1", "TZ=XYZ5:30"},
       time + "-05:30 INF " + Literal(kCreatedMessage) + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plek::testing::TempDir wd;
    auto options = Options(kScheduler, Env(c.env));
    options.cwd = wd.path();
    auto run = RunService(options);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(std::regex_match(run->Stdout(), std::regex(default_line + c.created_line)))
        << run->Stdout();
  }
}

}  // namespace
}  // namespace plek::e2e
