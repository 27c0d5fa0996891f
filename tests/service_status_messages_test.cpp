// What the service tells its supervisor while it starts: the texts of each notification, and how
// often progress goes out, against a datagram socket of the test's own and a clock of its own.
#include "service/status_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "service/notify.h"
#include "service/progress_notifier.h"
#include "support/datagram_listener.h"
#include "support/scoped_env.h"

namespace plek::service {
namespace {

using namespace std::chrono_literals;
using plek::testing::DatagramListener;
using plek::testing::ScopedEnv;
using plek::testing::UniqueAbstractName;

constexpr auto kReceiveBound = 10s;

TEST(ReadyMessageTest, ReadyLineThenOneStatusLine) {
  // Plain fields, turned into a summary per case: g++ 12 at -O3 takes an array of records holding
  // strings for one read before it is written.
  static const struct {
    const char* name;
    struct {
      const char* workflow;
      long list_status;
      bool workflow_found;
      size_t loaded;
      size_t total;
    } summary;
    const char* expected;
  } kCases[] = {
      {"all loaded",
       {"test-alpr", 200, true, 5, 5},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 5 of 5 components"},
      {"some left out",
       {"test-alpr", 200, true, 3, 5},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 3 of 5 components (2 left out)"},
      {"a workflow of one",
       {"test-alpr", 200, true, 1, 1},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 1 of 1 component"},
      {"a workflow without components",
       {"test-alpr", 204, true, 0, 0},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 0 of 0 components"},
      {"not in the list",
       {"test-alpr", 200, false, 0, 0},
       "READY=1\nSTATUS=Workflow test-alpr is not in the workspace list"},
      {"list answered 404",
       {"test-alpr", 404, false, 0, 0},
       "READY=1\nSTATUS=Workflow test-alpr not loaded: workspace list answered 404"},
      {"list answered 500 yet held the workflow",
       {"test-alpr", 500, true, 2, 3},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 2 of 3 components (1 left out); workspace "
       "list answered 500"},
      {"a 3xx that was not followed",
       {"test-alpr", 304, false, 0, 0},
       "READY=1\nSTATUS=Workflow test-alpr not loaded: workspace list answered 304"},
      // The edges of the 2xx class, on both sides.
      {"list answered 299",
       {"test-alpr", 299, true, 1, 1},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 1 of 1 component"},
      {"list answered 300 yet held the workflow",
       {"test-alpr", 300, true, 1, 1},
       "READY=1\nSTATUS=Loaded workflow test-alpr: 1 of 1 component; workspace list answered 300"},
      {"list answered 199",
       {"test-alpr", 199, false, 0, 0},
       "READY=1\nSTATUS=Workflow test-alpr not loaded: workspace list answered 199"},
      // A name must not smuggle in an assignment of its own, such as a STOPPING line.
      {"line break in the name",
       {"a\nSTOPPING=1", 200, true, 2, 2},
       "READY=1\nSTATUS=Loaded workflow a STOPPING=1: 2 of 2 components"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadSummary summary;
    summary.workflow = c.summary.workflow;
    summary.list_status = c.summary.list_status;
    summary.workflow_found = c.summary.workflow_found;
    summary.loaded = c.summary.loaded;
    summary.total = c.summary.total;
    EXPECT_EQ(ReadyMessage(summary), c.expected);
  }
}

// Components that answered with an error status are loaded with little in them: counted apart,
// by status. A catalog URL that nobody set is named as the built-in default, a proxy that the
// requests went through by its URL and variable.
TEST(ReadyMessageTest, ErrorAnswersCountedApartAndTheBuiltInUrl) {
  const struct {
    const char* name;
    std::map<long, size_t> answered;
    size_t loaded;
    bool found;
    std::string default_url;
    const char* expected;
    std::string proxy = "";
  } kCases[] = {
      {"one answered 404",
       {{404, 1}},
       2,
       true,
       "",
       "READY=1\nSTATUS=Loaded workflow w: 2 of 2 components, 1 answered 404"},
      {"two statuses, in order, and one left out",
       {{500, 1}, {404, 2}},
       4,
       true,
       "",
       "READY=1\nSTATUS=Loaded workflow w: 4 of 5 components, 2 answered 404, 1 answered 500 "
       "(1 left out)"},
      {"the built-in default",
       {},
       5,
       true,
       "https://localhost:49618/",
       "READY=1\nSTATUS=Loaded workflow w: 5 of 5 components; catalog URL "
       "https://localhost:49618/ (built-in default)"},
      {"the built-in default, no workflow",
       {},
       0,
       false,
       "https://localhost:49618/",
       "READY=1\nSTATUS=Workflow w is not in the workspace list; catalog URL "
       "https://localhost:49618/ (built-in default)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadSummary summary;
    summary.workflow = "w";
    summary.workflow_found = c.found;
    summary.loaded = c.loaded;
    summary.total = c.found ? (c.loaded == 2 ? 2 : 5) : 0;
    summary.answered = c.answered;
    summary.default_url = c.default_url;
    summary.proxy = c.proxy;
    summary.proxy_variable = c.proxy.empty() ? "" : "HTTPS_PROXY";
    EXPECT_EQ(ReadyMessage(summary), c.expected);
  }
}

// The hand-off's clause ends the status, whatever came before, and cannot add a line either.
TEST(ReadyMessageTest, TheHandOffComesLast) {
  static const struct {
    const char* name;
    bool workflow_found;
    long list_status;
    const char* argo;
    const char* expected;
  } kCases[] = {
      {"written", true, 200, "Argo workflow in argo_workflows/test-alpr.yaml",
       "READY=1\nSTATUS=Loaded workflow test-alpr: 5 of 5 components; Argo workflow in "
       "argo_workflows/test-alpr.yaml"},
      {"after the list's status", true, 500, "no Argo workflow",
       "READY=1\nSTATUS=Loaded workflow test-alpr: 5 of 5 components; workspace list answered "
       "500; no Argo workflow"},
      {"not in the list", false, 200, "no Argo workflow",
       "READY=1\nSTATUS=Workflow test-alpr is not in the workspace list; no Argo workflow"},
      {"a line break in the reason", true, 200, "no Argo workflow: computing \"a\nREADY=1\"",
       "READY=1\nSTATUS=Loaded workflow test-alpr: 5 of 5 components; no Argo workflow: computing "
       "\"a READY=1\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadSummary summary;
    summary.workflow = "test-alpr";
    summary.list_status = c.list_status;
    summary.workflow_found = c.workflow_found;
    summary.loaded = 5;
    summary.total = 5;
    summary.argo = c.argo;
    EXPECT_EQ(ReadyMessage(summary), c.expected);
  }
}

TEST(StatusMessagesTest, ProgressListingAndFailure) {
  const struct {
    const char* name;
    std::string message;
    std::string expected;
  } kCases[] = {
      {"listing", ListingMessage(161s),
       "STATUS=Fetching the workspace list\nEXTEND_TIMEOUT_USEC=161000000"},
      {"loading", LoadingMessage("test-alpr", 3, 12, 1500ms),
       "STATUS=Loading workflow test-alpr: 3 of 12 components\nEXTEND_TIMEOUT_USEC=1500000"},
      {"loading a name with a line break", LoadingMessage("a\nREADY=1", 0, 1, 1s),
       "STATUS=Loading workflow a READY=1: 0 of 1 component\nEXTEND_TIMEOUT_USEC=1000000"},
      {"failure with errno", FailureMessage("the workspace list request failed: refused", 111),
       "STATUS=the workspace list request failed: refused\nERRNO=111"},
      {"failure without errno", FailureMessage("bad\nURL", 0), "STATUS=bad URL"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, c.expected);
  }
}

// The extension must outlast every request of one Get that receives nothing, redirects included.
TEST(RequestBoundTest, CoversEveryRequestOfOneGet) {
  http::Limits limits;
  limits.connect = 3s;
  limits.tls_handshake = 2s;
  limits.stall = 5s;
  limits.low_speed_time = 7s;  // the longer of the two silences counts
  EXPECT_EQ(RequestBound(limits), http::kMaxRequests * (3s + 2s + 7s));
  limits.low_speed_time = 1s;
  EXPECT_EQ(RequestBound(limits), http::kMaxRequests * (3s + 2s + 5s));
  // The production bounds: well beyond one request's worst case.
  EXPECT_GT(RequestBound(http::Limits()), http::kConnectTimeout + http::kStallTimeout);
}

class ProgressNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.ok());
    env_.Set(kNotifySocketVariable, listener_.name());
  }

  // Everything that arrived, without waiting for more than is queued.
  std::vector<std::string> Received() {
    std::vector<std::string> all;
    while (auto m = listener_.Receive(0ms)) all.push_back(*m);
    return all;
  }

  DatagramListener listener_{UniqueAbstractName()};
  ScopedEnv env_;
  LoadProgressNotifier::Clock::time_point now_{};
};

TEST_F(ProgressNotifierTest, AtMostOncePerInterval) {
  LoadProgressNotifier notifier("test-alpr", 11s, 1000ms, [this] { return now_; });
  notifier.Update(0, 4);  // the first always goes
  now_ += 999ms;
  notifier.Update(1, 4);  // held back
  now_ += 1ms;
  notifier.Update(2, 4);  // a full interval after the first
  notifier.Update(3, 4);  // held back again
  now_ += 5s;
  notifier.Update(4, 4);
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            LoadingMessage("test-alpr", 0, 4, 11s),
                            LoadingMessage("test-alpr", 2, 4, 11s),
                            LoadingMessage("test-alpr", 4, 4, 11s),
                        }));
}

TEST_F(ProgressNotifierTest, UnsupervisedSendsNothingAndSupervisedGetsIt) {
  {
    ScopedEnv unset({{kNotifySocketVariable, std::nullopt}});
    LoadProgressNotifier notifier("test-alpr", 1s, 1000ms, [this] { return now_; });
    notifier.Update(0, 1);
  }
  EXPECT_EQ(listener_.Receive(0ms), std::nullopt);
  LoadProgressNotifier notifier("test-alpr", 1s, 1000ms, [this] { return now_; });
  notifier.Update(0, 1);
  EXPECT_EQ(listener_.Receive(kReceiveBound), LoadingMessage("test-alpr", 0, 1, 1s));
}

}  // namespace
}  // namespace plek::service
