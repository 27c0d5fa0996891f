/*
 * Shows load progress on a descriptor from a second thread, so the load itself waits on no
 * terminal write. Update and Started only store state under the mutex; the first Update starts the
 * thread, which formats that state and writes it at each interval. Finish raises the stop flag,
 * wakes the thread and joins it, and the thread blanks its line as it leaves.
 */
#include "load_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "base/write_all.h"
#include "run/terminal_text.h"

namespace plek::inspect {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` cut to at most `max` bytes, never inside a UTF-8 sequence.
void CutTo(std::string* text, std::size_t max) {
  if (text->size() <= max) return;
  // Steps back while the first byte dropped continues a character: "a" plus a two-byte character,
  // cut to 2, keeps only "a".
  std::size_t end = max;
  while (end > 0 && IsContinuationByte((*text)[end])) --end;
  text->resize(end);
}

}  // namespace

std::string ProgressText(std::size_t handled, std::size_t total, catalog::ResourceKind kind,
                         const std::string* key, std::chrono::milliseconds elapsed,
                         std::size_t width) {
  char seconds[32];
  // Tenths are truncated, not rounded: 4290 ms gives 4 and 290 / 100 = 2, so "4.2 s".
  std::snprintf(seconds, sizeof seconds, "%lld.%lld s",
                static_cast<long long>(elapsed.count() / 1000),
                static_cast<long long>(elapsed.count() % 1000 / 100));
  std::string text = "plek-inspect: loading " + std::to_string(handled) + " of " +
                     std::to_string(total) + " components, " + seconds;
  if (key != nullptr) {
    std::string shown = run::EscapeControlBytes(*key);
    if (shown.size() > kMaxShownKeyBytes) {
      CutTo(&shown, kMaxShownKeyBytes);
      shown += "...";
    }
    text += ", " + std::string(catalog::KindName(kind)) + " \"" + shown + "\"";
  }
  // Width 0 is handled apart because 0 - 1 would wrap to a huge limit.
  CutTo(&text, width > 0 ? width - 1 : 0);
  return text;
}

std::size_t TerminalWidth(int fd, std::size_t fallback) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return fallback;
  return size.ws_col;
}

LoadProgress::LoadProgress(int fd, std::size_t width, std::chrono::milliseconds interval)
    : fd_(fd), width_(width), interval_(interval) {}

LoadProgress::~LoadProgress() { Finish(); }

void LoadProgress::Update(std::size_t handled, std::size_t total) {
  std::lock_guard<std::mutex> lock(mu_);
  // A late call must not start a thread after Finish has done its join.
  if (stop_) return;
  handled_ = handled;
  total_ = total;
  if (handled == total) key_.reset();
  if (!began_) {
    began_ = Clock::now();
    drawer_ = std::thread([this] { DrawLoop(); });
  }
}

void LoadProgress::Started(catalog::ResourceKind kind, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu_);
  kind_ = kind;
  key_.emplace(key);
}

void LoadProgress::Finish() {
  {
    // Set under the mutex so the wake-up cannot fall between the thread's check and its sleep. The
    // join comes after unlocking, since the thread needs the mutex to exit.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
}

void LoadProgress::DrawLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    const std::string text = ProgressText(
        handled_, total_, kind_, key_ ? &*key_ : nullptr,
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *began_), width_);
    lock.unlock();
    // Blanks over what is left of a longer line before.
    std::string frame(1, '\r');
    frame += text;
    if (drawn_ > text.size()) frame.append(drawn_ - text.size(), ' ');
    drawn_ = text.size();
    // Nowhere to report a failed write: the line only shows progress.
    (void)WriteAll(fd_, frame);
    lock.lock();
    // Only Finish cuts this wait short; updates show at the next redraw.
    wake_.wait_for(lock, interval_, [this] { return stop_; });
  }
  lock.unlock();
  if (drawn_ == 0) return;
  // Built by appends: g++ 12 at -O3 sees an overlap that cannot happen in "\r" + std::string
  // (GCC bug 105329).
  std::string blank(1, '\r');
  blank.append(drawn_, ' ').push_back('\r');
  (void)WriteAll(fd_, blank);
}

}  // namespace plek::inspect
