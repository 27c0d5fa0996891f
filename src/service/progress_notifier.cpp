/*
 * Thins out load progress messages by the time since the last attempt.
 */
#include "service/progress_notifier.h"

#include <utility>

#include "service/notify.h"
#include "service/status_messages.h"

namespace plek::service {

LoadProgressNotifier::LoadProgressNotifier(std::string workflow, std::chrono::microseconds extend,
                                           std::chrono::milliseconds interval,
                                           std::function<Clock::time_point()> now)
    : workflow_(std::move(workflow)), extend_(extend), interval_(interval), now_(std::move(now)) {}

void LoadProgressNotifier::Update(std::size_t handled, std::size_t total) {
  const Clock::time_point now = now_();
  // With a 1000 ms interval, an update after 999 ms is dropped and one after 1000 ms goes. Dropped
  // counts are not kept for later.
  if (last_sent_ && now - *last_sent_ < interval_) return;
  // Set before sending, so a failed attempt also uses up the interval.
  last_sent_ = now;
  (void)Notify(LoadingMessage(workflow_, handled, total, extend_));
}

}  // namespace plek::service
