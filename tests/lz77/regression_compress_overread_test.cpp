// Fuzz finding: the match finder read 8 bytes past the end of its input
// (a 64-bit load in the long-chain walk near the end of the data). The inputs
// that showed it are kept under tests/fixtures/fuzz-lz77-overread-*.bin.
//
// Every prefix of them is compressed from a buffer that ends right at an
// inaccessible page, so any read past the input faults here even without a
// sanitizer; the tokens must then restore the prefix exactly.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lz77/lz77.h"

namespace {

// Bytes placed so that the last one is the last readable byte of a mapping
// whose next page is PROT_NONE.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t data_pages = (bytes.size() + page - 1) / page + 1;
    length_ = (data_pages + 1) * page;
    void* map =
        ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(map);
    char* guard = base_ + data_pages * page;
    if (::mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = guard - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  ~GuardedBytes() { ::munmap(base_, length_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::string_view view() const { return {data_, size_}; }

 private:
  char* base_ = nullptr;
  char* data_ = nullptr;
  size_t length_ = 0;
  size_t size_ = 0;
};

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VREL_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class CompressOverread : public ::testing::TestWithParam<std::string> {};

TEST_P(CompressOverread, EveryPrefixStaysInsideTheInputAndRoundTrips) {
  const std::string input = fixture(GetParam());
  ASSERT_FALSE(input.empty()) << "missing fixture " << GetParam();
  for (size_t n = 0; n <= input.size(); ++n) {
    const std::string prefix = input.substr(0, n);
    const GuardedBytes guarded(prefix);
    std::ostringstream tokens;
    vrel::compress(tokens, guarded.view(), vrel::kMaxLength, vrel::kMaxOffset);
    ASSERT_EQ(vrel::decompress_to_string(tokens.str(), vrel::kMaxOffset), prefix)
        << "prefix of " << n << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CompressOverread,
                         ::testing::Values("fuzz-lz77-overread-1.bin", "fuzz-lz77-overread-2.bin"));

}  // namespace
