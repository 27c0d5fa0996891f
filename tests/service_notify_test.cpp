// Readiness notification: what reaches a datagram socket of the test's own, and when sending
// must fail or do nothing.
#include "service/notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "base/file.h"
#include "support/datagram_listener.h"
#include "support/scoped_env.h"
#include "support/status_matchers.h"
#include "support/temp_dir.h"

namespace plek::service {
namespace {

using plek::testing::IsOk;
using namespace std::chrono_literals;
using plek::testing::DatagramListener;
using plek::testing::ScopedEnv;
using plek::testing::TempDir;
using plek::testing::UniqueAbstractName;

// Only keeps a broken send from hanging the test: a datagram that was sent is already queued.
constexpr auto kReceiveBound = 10s;
constexpr size_t kSunPathSize = sizeof(sockaddr_un{}.sun_path);

// `prefix` padded with 'x' to `size` bytes.
std::string Padded(std::string prefix, size_t size) {
  prefix.resize(size, 'x');
  return prefix;
}

TEST(NotifyToTest, DeliversTheMessageWholeToPathAndAbstractSockets) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string message = "READY=1\nSTATUS=Loaded workflow w: 3 components";
  const struct {
    const char* name;
    std::string socket;
  } kCases[] = {
      {"path", dir.File("notify")},
      {"abstract name", UniqueAbstractName()},
      // The longest names that fit: a path keeps its zero byte inside sun_path, an abstract name
      // fills it up.
      {"longest path", Padded(dir.File("n"), kSunPathSize - 1)},
      {"longest abstract name", Padded(UniqueAbstractName() + "-", kSunPathSize)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DatagramListener listener(c.socket);
    ASSERT_TRUE(listener.ok()) << "cannot bind " << c.socket;
    const Status s = NotifyTo(c.socket, message);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(listener.Receive(kReceiveBound), message);
  }
}

TEST(NotifyToTest, FailsWithoutSending) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  { std::ofstream(dir.File("plain-file")) << "not a socket"; }
  // A name too long is refused by its length, before the kernel sees it: the message says so.
  const struct {
    const char* name;
    std::string socket;
    bool too_long = false;
  } kCases[] = {
      {"empty name", ""},
      {"relative path", "notify"},
      {"neither path nor abstract", "vsock:2:1"},
      {"path one byte too long", Padded(dir.File("n"), kSunPathSize), true},
      {"abstract name one byte too long", Padded("@plek-test-long-", kSunPathSize + 1), true},
      {"nothing bound at the path", dir.File("absent")},
      {"a plain file at the path", dir.File("plain-file")},
      {"nothing bound at the abstract name", UniqueAbstractName()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Status s = NotifyTo(c.socket, "READY=1");
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(s.message().find("too long") != std::string::npos, c.too_long) << s.message();
  }
}

// A listener bound to the name one byte shorter must not receive what a too-long name was meant
// for: the name is refused, not cut to fit.
TEST(NotifyToTest, TooLongAbstractNameIsNotTruncated) {
  const std::string fits = Padded(UniqueAbstractName() + "-", kSunPathSize);
  DatagramListener listener(fits);
  ASSERT_TRUE(listener.ok());
  EXPECT_FALSE(NotifyTo(fits + "y", "READY=1").ok());
  EXPECT_EQ(listener.Receive(0ms), std::nullopt);
}

// A supervisor that does not read must not hold the service up: a full queue fails the send.
TEST(NotifyToTest, FullQueueFailsInsteadOfWaiting) {
  DatagramListener listener(UniqueAbstractName());
  ASSERT_TRUE(listener.ok());
  // Fill the listener's queue from a socket of the test's own until the kernel refuses.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& name = listener.name();
  std::memcpy(addr.sun_path, name.data(), name.size());
  addr.sun_path[0] = '\0';
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  const File sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(sender.is_open());
  int queued = 0;
  while (::sendto(sender.get(), "x", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr),
                  length) == 1) {
    ASSERT_LT(++queued, 1 << 20) << "the queue never fills";
  }
  ASSERT_EQ(errno, EAGAIN);

  EXPECT_FALSE(NotifyTo(name, "READY=1").ok());
  // Once there is room again, the same call goes through.
  ASSERT_EQ(listener.Receive(0ms), "x");
  EXPECT_TRUE(NotifyTo(name, "READY=1").ok());
}

TEST(NotifyTest, FollowsTheVariable) {
  DatagramListener listener(UniqueAbstractName());
  ASSERT_TRUE(listener.ok());
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const struct {
    const char* name;
    std::optional<std::string> variable;
    bool ok;
    bool delivered;
  } kCases[] = {
      {"unset: nothing to tell", std::nullopt, true, false},
      {"empty: nothing to tell", "", true, false},
      {"names the listener", listener.name(), true, true},
      {"names a socket nobody listens on", dir.File("gone"), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env({{kNotifySocketVariable, c.variable}});
    const Status s = Notify("READY=1");
    EXPECT_EQ(s.ok(), c.ok) << s.message();
    EXPECT_EQ(listener.Receive(c.delivered ? kReceiveBound : 0ms),
              c.delivered ? std::optional<std::string>("READY=1") : std::nullopt);
  }
}

TEST(SupervisedTest, OnlyWhenTheVariableNamesASocket) {
  const struct {
    const char* name;
    std::optional<std::string> variable;
    bool supervised;
  } kCases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"set", "@plek-test-supervisor", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env({{kNotifySocketVariable, c.variable}});
    EXPECT_EQ(Supervised(), c.supervised);
  }
}

}  // namespace
}  // namespace plek::service
