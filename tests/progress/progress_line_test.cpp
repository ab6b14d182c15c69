// The progress line on a pseudo-terminal: drawn in place once a stage has
// run for the delay, erased when it ends, never drawn for a stage shorter
// than the delay; and through the real binary, nothing on a terminal for a
// short run and nothing at all when standard error is not a terminal.
#include "progress/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "progress/progress.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal whose master side is read without blocking.
class Pty {
 public:
  Pty() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) master_ = slave_ = -1;
    if (master_ >= 0) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }
  // Everything written to the slave side so far.
  std::string drain() {
    std::string text;
    char buffer[4096];
    while (::poll(std::array<pollfd, 1>{pollfd{master_, POLLIN, 0}}.data(), 1, 50) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Waits for the line's thread to draw (an event, not a duration).
void wait_for_lines(vrel::ProgressLine& line, uint64_t lines) {
  while (line.lines_drawn() < lines) std::this_thread::yield();
}

TEST(ProgressLine, DrawnInPlaceThenErased) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  const struct {
    uint64_t total;
    std::string start;
  } cases[] = {
      {2500000, "\rlz77: 1.2 of 2.5 MB, "},
      {0, "\rrestore: 1.2 MB, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    {
      vrel::ProgressLine line(pty.slave(), 0ms, 1ms);
      line.begin(c.total ? "lz77" : "restore", c.total);
      vrel::progress_add(1234567);
      // The line's thread may already have drawn before the bytes were
      // added: wait for two lines drawn after the addition.
      wait_for_lines(line, line.lines_drawn() + 2);
      line.end();
      const std::string text = pty.drain();
      ASSERT_EQ(text.compare(0, 1, "\r"), 0) << text;
      EXPECT_NE(text.find(c.start), std::string::npos) << text;
      // Each redraw starts at the line's beginning; no line feed ever.
      EXPECT_EQ(text.find('\n'), std::string::npos);
      // Erased: blanks over the longest line drawn, back at the start.
      size_t longest = 0;
      for (size_t at = 0, next; at < text.size() && text[at] == '\r'; at = next) {
        next = text.find('\r', at + 1);
        if (next == std::string::npos) next = text.size();
        if (text.find_first_not_of(' ', at + 1) < next) longest = std::max(longest, next - at - 1);
      }
      ASSERT_GE(text.size(), longest + 2);
      EXPECT_EQ(text.substr(text.size() - longest - 2), "\r" + std::string(longest, ' ') + "\r");
    }
    EXPECT_EQ(pty.drain(), "");  // nothing more after the stage and the line are gone
  }
}

TEST(ProgressLine, NothingForStagesShorterThanTheDelay) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  {
    vrel::ProgressLine line(pty.slave(), 1h, 1ms);
    for (int i = 0; i < 3; ++i) {
      const vrel::ProgressStage stage(&line, "huffman", 1000);
      vrel::progress_add(500);
    }
    EXPECT_EQ(line.lines_drawn(), 0u);
  }
  EXPECT_EQ(pty.drain(), "");
}

// The real binary with standard error on a terminal (or in a file) and
// standard output in a file: the console is the same either way.
struct Console {
  std::string out;
  std::string err;
  int status = -1;
};

Console run_vrel(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 int err_fd) {
  const std::string out_path = (dir / ".out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<std::string> words{VREL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Console console;
  if (posix_spawn(&pid, VREL_BINARY, &actions, nullptr, argv.data(), environ) == 0) {
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    console.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  console.out = text.str();
  std::filesystem::remove(out_path);
  return console;
}

TEST(ProgressLine, ShortRunShowsNothingOnATerminal) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  const auto dir =
      std::filesystem::temp_directory_path() / ("vrel-progress-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a", std::ios::binary) << std::string(300000, 'a') + "bcd";
  const Console on_terminal = run_vrel(dir, {"-c", "a"}, pty.slave());
  EXPECT_EQ(on_terminal.status, 0);
  EXPECT_EQ(pty.drain(), "");

  const std::string err_path = (dir / ".err").string();
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Console in_file = run_vrel(dir, {"-c", "a"}, err_fd);
  ::close(err_fd);
  EXPECT_EQ(in_file.status, 0);
  EXPECT_EQ(in_file.out, on_terminal.out);
  EXPECT_EQ(std::filesystem::file_size(err_path), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
