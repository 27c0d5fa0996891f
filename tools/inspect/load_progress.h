// LoadProgress: the inspector's progress line on a terminal while a load runs: components done of
// all, the key of the one under way and the time since the load began. A thread of its own
// redraws the line at most once per interval, so that a request that stalls still shows its time
// going on; Finish clears it. The line is drawn with a carriage return and blanks, no escape
// sequence, so any terminal shows it; whether the descriptor is a terminal is the caller's choice.
//
// Update and Started are called from one thread (the load's) while the drawing thread runs;
// Finish, or the destructor, stops that thread and clears the line before returning.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "catalog/resource_path.h"

namespace plek::inspect {

// How often the line is redrawn at most: a few times a second.
inline constexpr std::chrono::milliseconds kProgressRedrawInterval{250};
// A longer key is cut to this many bytes and "..." on the line.
inline constexpr std::size_t kMaxShownKeyBytes = 48;

// The line's text for `handled` components of `total`, the one under way given by `kind` and
// `key` (none when `key` is null), `elapsed` since the load began: e.g. `plek-inspect: loading 3
// of 20000 components, 4.2 s, computing "ocr"`. Control bytes of the key are escaped; the text is
// cut to `width` - 1 bytes, never inside a UTF-8 sequence, so that it never wraps.
std::string ProgressText(std::size_t handled, std::size_t total, catalog::ResourceKind kind,
                         const std::string* key, std::chrono::milliseconds elapsed,
                         std::size_t width);

// The width of terminal `fd` in columns, or `fallback` when it tells none.
std::size_t TerminalWidth(int fd, std::size_t fallback = 80);

class LoadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `fd`, `width` columns wide, at most once per `interval`. Draws nothing before the
  // first Update.
  LoadProgress(int fd, std::size_t width,
               std::chrono::milliseconds interval = kProgressRedrawInterval);
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // `handled` components of `total` are done; the first call starts the clock and the drawing.
  void Update(std::size_t handled, std::size_t total);
  // The component `key` of `kind` is under way.
  void Started(catalog::ResourceKind kind, std::string_view key);
  // Stops drawing and blanks the line when one was drawn. Safe to call more than once.
  void Finish();

 private:
  void DrawLoop();

  const int fd_;
  const std::size_t width_;
  const std::chrono::milliseconds interval_;

  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<Clock::time_point> began_;  // Set by the first Update.
  std::size_t handled_ = 0;
  std::size_t total_ = 0;
  catalog::ResourceKind kind_ = catalog::ResourceKind::kComputing;
  std::optional<std::string> key_;
  std::thread drawer_;

  // The drawing thread's own: the length of the text last drawn.
  std::size_t drawn_ = 0;
};

}  // namespace plek::inspect
