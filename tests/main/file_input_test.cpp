// Whole-file reads of sources whose size is known only at their end (pipes,
// devices): held in memory up to the caller's limit, refused one byte past
// it, so that an endless source cannot take all memory.
#include "main/file_input.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Fifo {
 public:
  Fifo() {
    std::string templ = (fs::temp_directory_path() / "vrel-fifo-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    path_ = dir_ + "/f";
    ::mkfifo(path_.c_str(), 0600);
  }
  ~Fifo() { fs::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

struct StreamCase {
  size_t bytes;
  size_t limit;
  bool too_long;
};

TEST(ReadWholeFile, NonRegularFileIsHeldUpToItsLimit) {
  const StreamCase cases[] = {
      {0, 0, false},
      {1, 0, true},
      {999, 1000, false},
      {1000, 1000, false},
      {1001, 1000, true},
      {3u << 20, 1u << 20, true},
      {3u << 20, 3u << 20, false},
  };
  ::signal(SIGPIPE, SIG_IGN);  // the writer meets a closed pipe when the reader refuses
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, limit " + std::to_string(c.limit));
    Fifo fifo;
    const std::string content(c.bytes, 'q');
    std::thread writer([&] { std::ofstream(fifo.path(), std::ios::binary) << content; });
    bool refused = false;
    std::string read;
    try {
      read = std::string(vrel::read_whole_file(fifo.path(), "input file", c.limit).view());
    } catch (const vrel::StreamTooLong& e) {
      refused = true;
      EXPECT_EQ(std::string(e.what()), "input file '" + fifo.path() + "' is too long");
    }
    writer.join();
    EXPECT_EQ(refused, c.too_long);
    if (!c.too_long) {
      EXPECT_EQ(read, content);
    }
  }
}

// A regular file is read whole whatever the limit: its size is known.
TEST(ReadWholeFile, RegularFileIsNotLimited) {
  const fs::path path = fs::temp_directory_path() / ("vrel-regular-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << std::string(5000, 'r');
  EXPECT_EQ(vrel::read_whole_file(path.string(), "input file", 10).size(), 5000u);
  fs::remove(path);
}

}  // namespace
