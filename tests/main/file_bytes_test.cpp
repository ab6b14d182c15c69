// Dropping a buffer's resident pages: a mapped file reads the same bytes
// again afterwards, and a buffer of anonymous pages (a pipe's content) keeps
// its bytes, as they exist nowhere else.
#include "main/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FileBytes, DroppedPagesKeepTheContent) {
  std::string content(3u << 20, '\0');
  uint32_t state = 3;
  for (char& c : content) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const fs::path path = fs::temp_directory_path() / ("vrel-drop-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  vrel::FileBytes mapped = vrel::FileBytes::map_file(fd, content.size(), "truncated");
  ::close(fd);
  ASSERT_NE(mapped.data(), nullptr);
  EXPECT_TRUE(mapped.view() == content);
  mapped.drop_resident_pages();
  EXPECT_TRUE(mapped.view() == content);
  fs::remove(path);

  vrel::FileBytes held(content.size());
  std::memcpy(held.data(), content.data(), content.size());
  held.set_size(content.size());
  held.drop_resident_pages();
  EXPECT_TRUE(held.view() == content);
}

}  // namespace
