// Seeking back in a file written through the descriptor's stream buffer, to
// fill in bytes written earlier, then going on at the end: with the bytes
// still buffered, and with a writer thread holding queued buffers (an
// output past its first 8 MiB on a run with threads). A descriptor that
// cannot seek refuses, and the stream shows it.
#include "main/fd_streambuf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "parallel/thread_count.h"

namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

TEST(FdStreamBuf, SeeksBackToFillInAndGoesOnAtTheEnd) {
  const struct {
    const char* name;
    unsigned threads;
    size_t size;
  } cases[] = {
      {"buffered", 1, 5000},
      {"written directly", 1, 3u << 20},
      {"through the writer thread", 4, 9u << 20},
  };
  const fs::path path = fs::temp_directory_path() / ("vrel-seek-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrel::set_thread_count(c.threads);
    const std::string body = pattern(c.size, 5);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      vrel::FdStreamBuf buffer(fd);
      std::ostream out(&buffer);
      out << "head";
      const std::ostream::pos_type start = out.tellp();
      ASSERT_EQ(start, std::ostream::pos_type(4));
      out << "........";
      for (size_t at = 0; at < body.size(); at += 70000) out << body.substr(at, 70000);
      out.seekp(start);
      out << "12345678";
      out.seekp(0, std::ios::end);
      out << "tail";
      EXPECT_TRUE(buffer.flush_all());
      EXPECT_TRUE(out.good());
    }
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_TRUE(content.str() == "head12345678" + body + "tail");
  }
  fs::remove(path);
  vrel::set_thread_count(1);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  {
    vrel::FdStreamBuf buffer(pipe_fds[1]);
    std::ostream out(&buffer);
    out << "x";
    EXPECT_EQ(out.tellp(), std::ostream::pos_type(std::ostream::off_type(-1)));
    EXPECT_TRUE(buffer.flush_all());
  }
  char got = 0;
  EXPECT_EQ(::read(pipe_fds[0], &got, 1), 1);
  EXPECT_EQ(got, 'x');
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
