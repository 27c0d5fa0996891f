// LoadProgressNotifier: tells the supervisor how far the load is, often enough that its start
// timeout never ends a load that makes progress, and rarely enough not to flood it.
//
// Each update that goes out extends the start timeout by `extend`, which must cover the interval
// (an update held back leaves the previous extension standing) and the next request. One thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace plek::service {

inline constexpr std::chrono::milliseconds kProgressInterval = std::chrono::seconds(1);

class LoadProgressNotifier {
 public:
  using Clock = std::chrono::steady_clock;

  LoadProgressNotifier(std::string workflow, std::chrono::microseconds extend,
                       std::chrono::milliseconds interval = kProgressInterval,
                       std::function<Clock::time_point()> now = Clock::now);

  // Sends LoadingMessage to $NOTIFY_SOCKET unless one went out less than the interval ago; the
  // first always goes. A failed send is dropped: it must not change the load.
  void Update(std::size_t handled, std::size_t total);

 private:
  std::string workflow_;
  std::chrono::microseconds extend_;
  std::chrono::milliseconds interval_;
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> last_sent_;
};

}  // namespace plek::service
