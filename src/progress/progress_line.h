// One progress line on a terminal: "<stage>: <done> of <total> MB, <rate>
// MB/s" (without " of <total>" when the total is not known), rewritten in
// place with a carriage return while a stage runs and erased (overwritten
// with blanks) when it ends. It appears only once a stage has run for the
// delay, so short stages never show one. A thread of its own redraws it; it
// is started with the first stage.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vrel {

class ProgressLine {
 public:
  // fd: the terminal the line goes to.
  ProgressLine(int fd, std::chrono::milliseconds delay, std::chrono::milliseconds period);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A stage starts: the counter of progress.h restarts from 0. total 0: not
  // known.
  void begin(const std::string& stage, uint64_t total);
  // The stage ends: its line, if shown, is erased before this returns.
  void end();
  // Lines drawn so far (tests wait for one).
  uint64_t lines_drawn();

 private:
  void run();
  void draw_locked();
  void erase_locked();

  int fd_;
  std::chrono::milliseconds delay_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stage_;  // empty: no stage running
  uint64_t total_ = 0;
  std::chrono::steady_clock::time_point started_;
  size_t shown_ = 0;  // characters of the line on screen
  uint64_t drawn_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Begins a stage on a line (if any) for its lifetime.
class ProgressStage {
 public:
  ProgressStage(ProgressLine* line, const std::string& stage, uint64_t total) : line_(line) {
    if (line_) line_->begin(stage, total);
  }
  ~ProgressStage() {
    if (line_) line_->end();
  }
  ProgressStage(const ProgressStage&) = delete;
  ProgressStage& operator=(const ProgressStage&) = delete;

 private:
  ProgressLine* line_;
};

}  // namespace vrel
