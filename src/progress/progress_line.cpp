// The progress line's thread: it sleeps until the delay has passed in a
// stage, then redraws every period, all under one mutex with begin and end,
// so a line is never drawn after its stage has ended.
#include "progress/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <system_error>

#include "common/thread_signals.h"
#include "progress/progress.h"

namespace vrel {

namespace {

constexpr double kMegabyte = 1e6;

void write_all(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;  // the terminal went away: the line is only a courtesy
    at += static_cast<size_t>(n);
  }
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::chrono::milliseconds delay,
                           std::chrono::milliseconds period)
    : fd_(fd), delay_(delay), period_(period) {}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard lock(mutex_);
    erase_locked();
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::begin(const std::string& stage, uint64_t total) {
  {
    std::lock_guard lock(mutex_);
    erase_locked();
    progress_reset();
    stage_ = stage;
    total_ = total;
    started_ = std::chrono::steady_clock::now();
    if (!thread_.joinable()) {
      // The line is only a courtesy: when the system refuses a thread for
      // it, the run goes on without one.
      try {
        const NoSignalsForNewThreads no_signals;
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
      } catch (const std::bad_alloc&) {
      }
    }
  }
  changed_.notify_all();
}

void ProgressLine::end() {
  std::lock_guard lock(mutex_);
  erase_locked();
  stage_.clear();
}

uint64_t ProgressLine::lines_drawn() {
  std::lock_guard lock(mutex_);
  return drawn_;
}

void ProgressLine::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (stage_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < delay_) {
      changed_.wait_until(lock, started_ + delay_);
      continue;
    }
    draw_locked();
    changed_.wait_for(lock, period_);
  }
}

void ProgressLine::draw_locked() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double done = static_cast<double>(progress_done()) / kMegabyte;
  char text[160];
  int n;
  if (total_ != 0) {
    n = std::snprintf(text, sizeof text, "%s: %.1f of %.1f MB, %.1f MB/s", stage_.c_str(), done,
                      static_cast<double>(total_) / kMegabyte, seconds > 0 ? done / seconds : 0);
  } else {
    n = std::snprintf(text, sizeof text, "%s: %.1f MB, %.1f MB/s", stage_.c_str(), done,
                      seconds > 0 ? done / seconds : 0);
  }
  std::string line(text, static_cast<size_t>(std::max(n, 0)));
  const size_t length = line.size();
  // Blanks over what is left of a longer earlier line.
  if (shown_ > length) line.append(shown_ - length, ' ');
  write_all(fd_, "\r" + line);
  shown_ = std::max(shown_, length);
  ++drawn_;
}

void ProgressLine::erase_locked() {
  if (shown_ == 0) return;
  // "\r", blanks over the line, "\r".
  std::string blank(shown_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  write_all(fd_, blank);
  shown_ = 0;
}

}  // namespace vrel
