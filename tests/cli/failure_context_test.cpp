// Where a failed check on a file's data happened: after the check's own
// message, one line names the file, the place (the file header, a block and
// the byte it starts at, or a token and the uncompressed offset of its
// item), the check in words and the outputs that were announced but not
// written. Standard output and the exit status stay those of any failed
// check.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "common/format.h"
#include "vrel/crc.h"

namespace {

using vrel_test::ScratchDir;
using vrel_test::tokens;

// Reads four bytes as a little-endian number, starting from the highest one: the bytes 34 12 00 00
// (hex) give 0x1234. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended and overwriting the higher bits. The caller must keep at + 3 inside the string.
uint32_t load32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// Counterpart of load32: overwrites four existing bytes, lowest first, and never grows the string,
// so a case that needs more room must append before it calls this.
void store32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// Makes the file CRC match again, so that the damage is met by the block's
// own checks.
void refresh_file_crc(std::string& container) {
  // The total size at byte 8 sets the range of the CRC, so a case that changes that size must
  // store it before calling this function. The total must be at least 16 and no more than the
  // container's length. The CRC itself sits at byte 12, ahead of the range [16, total) it covers,
  // so storing it does not alter its own input.
  const uint32_t total = load32(container, 8);
  const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());
  store32(container, 12, vrel::crc32_mpeg2(bytes + 16, total - 16));
}

// The second line, with its newline.
std::string second_line(const std::string& err) {
  const size_t first_end = err.find('\n');
  if (first_end == std::string::npos) return "";
  const size_t second_end = err.find('\n', first_end + 1);
  // The length second_end - first_end takes in the closing newline: for "ab\ncd\n" the ends are 2
  // and 5, which gives substr(3, 3) = "cd\n". A second line that was never closed comes back
  // without a newline and so fails the exact comparisons in the tests.
  return err.substr(first_end + 1,
                    second_end == std::string::npos ? std::string::npos : second_end - first_end);
}

// What follows the second line.
std::string after_second_line(const std::string& err) {
  const size_t first_end = err.find('\n');
  if (first_end == std::string::npos) return "";
  const size_t second_end = err.find('\n', first_end + 1);
  // An empty result means either that nothing follows or that there is no complete second line;
  // the tests compare second_line first, which tells the two apart.
  return second_end == std::string::npos ? "" : err.substr(second_end + 1);
}

std::string first_line(const std::string& err) { return err.substr(0, err.find('\n')); }

// A container of three blocks (split file [4096, 4096]), and where they start.
struct Container {
  std::string bytes;
  std::vector<uint64_t> block_offsets;
};

// Compresses pseudo-random bytes with the real binary and takes the block starts from the
// "address" fields of its report, so the damage cases need not work out compressed sizes
// themselves. Both files are read into memory because the scratch folder is gone once the function
// returns.
Container three_blocks() {
  ScratchDir dir;
  std::string data;
  // A fixed seed gives the same container on every run. It must not be zero: the shifts and XORs
  // below would then yield zero forever, and the data would be one repeated byte.
  uint32_t state = 2463534242u;
  for (int i = 0; i < 9000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data.push_back(static_cast<char>(state >> 24));
  }
  dir.write("a", data);
  dir.write("s.json", "[4096, 4096]");
  const auto made = dir.run({"-s", "s.json", "-c", "a"});
  // EXPECT rather than ASSERT, since the fatal form returns without a value and does not compile
  // in a function that returns a Container.
  EXPECT_EQ(made.status, 0) << made.err;
  Container container{dir.read("a.vrelz"), {}};
  for (const auto& record : nlohmann::json::parse(dir.read("a.json"))) {
    container.block_offsets.push_back(record["address"].get<uint64_t>());
  }
  EXPECT_EQ(container.block_offsets.size(), 3u);
  return container;
}

// One change to a valid container and the report it must cause. The damage function gets a fresh
// copy of the bytes plus the block starts, so cases do not add up.
struct DamageCase {
  const char* what;
  std::function<void(std::string&, const std::vector<uint64_t>&)> damage;
  std::string condition;  // of the check's message
  std::string place_and_words;
};

TEST(FailureContext, DamagedContainerNamesFileBlockAndCheck) {
  const Container valid = three_blocks();
  const uint64_t b1 = valid.block_offsets[1];
  const uint64_t b2 = valid.block_offsets[2];
  // The expected text is built at run time because the start of a later block depends on how well
  // the earlier ones compressed.
  const std::string at1 = "block 1 at byte " + std::to_string(b1) + ": ";
  const std::string at2 = "block 2 at byte " + std::to_string(b2) + ": ";
  const std::vector<DamageCase> cases = {
      {"a payload byte, file CRC left as it was",
       [](std::string& c, const auto& b) { c[b[1] + 736 + 5] ^= 1; },
       "fhead[3] == CRC::Calculate(istr.data()+16, fhead[2]-16, CRC::CRC_32_MPEG2())",
       "file header: file CRC does not match"},
      {"the magic number", [](std::string& c, const auto&) { c[1] ^= 0x20; },
       "(fhead[0] & 0xffff) == ('V' | 'R' << 8)",
       "file header: file does not start with the magic number"},
      {"the origin size", [](std::string& c, const auto&) { store32(c, 4, load32(c, 4) + 1); },
       "origin.size() == fhead[1]", "file header: uncompressed size differs from the file header"},
      {"a byte of a block header's tables",
       [](std::string& c, const auto& b) {
         // Byte 300 of the block lies in the 720 bytes from byte 16 on that the block header CRC
         // covers, ahead of the payload at byte 736.
         c[b[1] + 300] ^= 4;
         refresh_file_crc(c);
       },
       "CRC::Calculate(istr.data()+16, 720, CRC::CRC_8()) == 0",
       at1 + "block header CRC does not match"},
      {"a payload byte",
       [](std::string& c, const auto& b) {
         c[b[2] + 736 + 9] ^= 0x40;
         refresh_file_crc(c);
       },
       "chead[1] == CRC::Calculate(istr.data()+736, chead[0]+1, CRC::CRC_32_MPEG2())",
       at2 + "payload CRC does not match"},
      {"a checkpoint CRC",
       [](std::string& c, const auto& b) {
         // Bytes 12 to 15 of a block come before the range of its header CRC, which starts at byte
         // 16. With the file CRC refreshed, the wrong value is therefore noticed only when it is
         // compared with the CRC of the decoded data.
         store32(c, b[1] + 12, load32(c, b[1] + 12) ^ 0x100);
         refresh_file_crc(c);
       },
       "ocrc[i].second == crc32", at1 + "checkpoint CRC does not match"},
      {"the first checkpoint CRC",
       [](std::string& c, const auto& b) {
         // The same field in block 0 meets a separate check with its own wording. Block 0 starts
         // at byte 16, right behind the file header.
         store32(c, b[0] + 12, load32(c, b[0] + 12) ^ 1);
         refresh_file_crc(c);
       },
       "ocrc[0].second == CRC::Calculate(origin.data(), ocrc[0].first, CRC::CRC_32_MPEG2())",
       "block 0 at byte 16: first checkpoint CRC does not match"},
      {"a payload length past the end",
       [](std::string& c, const auto& b) {
         // The last block ends exactly at the total size, at its start + length field + 737, so
         // adding 8 to the length field is enough to pass the end.
         store32(c, b[2], load32(c, b[2]) + 8);
         refresh_file_crc(c);
       },
       "offset + chead[0] + 737 <= fhead[2]", at2 + "block runs past the end of the file"},
      {"bytes after the last block inside the total size",
       [](std::string& c, const auto&) {
         // The order matters: the zeros are appended and the new total stored before the CRC is
         // refreshed, because the refresh reads that total. The place reported is the old end,
         // where the blocks stop.
         const uint32_t end = load32(c, 8);
         c += std::string(8, '\0');
         store32(c, 8, end + 8);
         refresh_file_crc(c);
       },
       "offset == fhead[2]",
       "byte " + std::to_string(valid.bytes.size()) + ": blocks end before the end of the file"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string bytes = valid.bytes;
    c.damage(bytes, valid.block_offsets);
    dir.write("d", bytes);
    const auto result = dir.run({"-d", "d"});
    EXPECT_EQ(result.status, 1);
    // Standard output stops after the token file's name: the report and the restored file were not
    // announced yet, which is why the error line names 'd.lz77' alone.
    EXPECT_EQ(result.out, "mode: Normal Decompress\ninput file: d\nlz77 file: d.lz77\n");
    EXPECT_NE(first_line(result.err).find("Assertion `" + c.condition + "' failed."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(second_line(result.err),
              "vrel: in 'd': " + c.place_and_words + "; 'd.lz77' was not written\n");
    EXPECT_EQ(after_second_line(result.err), "vrel: 'vrel-inspect info d' lists every check\n");
    // The listing includes hidden temporary files, so this also shows that none was left behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d"}));
  }
  // Decoding only (-f): the same line.
  ScratchDir dir;
  std::string bytes = valid.bytes;
  bytes[b1 + 736 + 3] ^= 2;
  refresh_file_crc(bytes);
  dir.write("d", bytes);
  const auto result = dir.run({"-f", "-d", "d"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(second_line(result.err),
            "vrel: in 'd': " + at1 + "payload CRC does not match; 'd.lz77' was not written\n");
}

// The token number in the expected text counts 16-bit words, distances included, and points at the
// first word of the failing item. In 97, 98, 99, 259, 3, 600 the bad symbol is therefore token 5.
// A bad distance is reported at its length token.
struct TokenCase {
  const char* what;
  std::string stream;
  std::string condition;
  std::string place_and_words;
};

TEST(FailureContext, BadTokenFileNamesTokenAndUncompressedOffset) {
  std::string long_run;
  // With 6000 literals in front, a distance of 4097 still points into data already restored, so
  // only the window limit can reject it. The literals and one match of two words make 6002 tokens.
  for (int i = 0; i < 6000; ++i) long_run += tokens({static_cast<unsigned>('a' + i % 26)});
  // A length token stands for its value minus 253 bytes, so 259 restores 6: after three literals
  // and that match the uncompressed offset is 9, and after 6000 literals it is 6006.
  const std::vector<TokenCase> cases = {
      {"a length token at the end", tokens({97, 98, 300}), "++addr < istr.size()/2",
       "token 2 at uncompressed offset 2: length token without a distance (decompressor)"},
      {"a symbol above 511 after a match", tokens({97, 98, 99, 259, 3, 600, 256, 4096}),
       "token <= 256+MAX_LA_SIZE-MIN_LA_SIZE",
       "token 5 at uncompressed offset 9: token of 512 or more where a literal or length belongs "
       "(decompressor)"},
      {"distance 0", tokens({97, 259, 0, 256, 4096}), "offset != 0 && offset <= Max_Offset",
       "token 1 at uncompressed offset 1: distance of 0 or beyond the window (decompressor)"},
      {"a distance beyond the window after a long run",
       long_run + tokens({259, 1, 260, 4097, 256, 4096}), "offset != 0 && offset <= Max_Offset",
       "token 6002 at uncompressed offset 6006: distance of 0 or beyond the window "
       "(decompressor)"},
      {"no end marker", tokens({97, 98, 259, 2}), "token stream ends with the end marker",
       "token 4 at uncompressed offset 8: token file to restore stops before its end marker"},
      {"an odd length", "abc", "istr.size() % 2 == 0",
       "token stream of odd byte length (decompressor)"},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("t", c.stream);
    const auto result = dir.run({"-z", "-d", "t"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "mode: Normal Decompress lz77 only\ninput file: t\noutput file: t.bin\n");
    EXPECT_NE(first_line(result.err).find("Assertion `" + c.condition + "' failed."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(second_line(result.err),
              "vrel: in 't': " + c.place_and_words + "; 't.bin' was not written\n");
    EXPECT_EQ(after_second_line(result.err), "vrel: 'vrel-inspect info t' lists every check\n");
  }
}

// A token file that fails while it is coded (-f -c, also with a split file or
// -9) names the file, the item that the failing walk met (counted in the
// whole stream, whichever block it lies in), the check and the container
// that was not written. The uncompressed offset is given when every item
// before can be decoded.
struct CodingCase {
  const char* what;
  std::vector<std::string> options;
  std::string stream;
  std::string place_and_words;
};

TEST(FailureContext, BadTokenFileWhileCoding) {
  std::string literals;
  // 5000 literals reach past the first block of 4096, so with the split file the bad symbol is
  // item 904 of the second block, yet it must be reported as token 5000 of the stream.
  for (int i = 0; i < 5000; ++i) literals += tokens({97});
  // In the last case the split walk pairs 600 with 256 as its distance, then takes 4096 at token 3
  // for another length token and finds no word after it.
  const std::vector<CodingCase> cases = {
      {"no end marker",
       {"-f"},
       tokens({97, 98, 99}),
       "token 3 at uncompressed offset 3: token stream does not end with the end marker (block "
       "split)"},
      {"a distance above 4096",
       {"-f"},
       tokens({97, 98, 259, 5000, 256, 4096}),
       "token 2 at uncompressed offset 2: distance of 0 or above 4096 (block statistics)"},
      {"a symbol above 511 in the second block",
       {"-f", "-s", "s.json"},
       literals + tokens({700, 3, 256, 4096}),
       "token 5000 at uncompressed offset 5000: token of 512 or more where a literal or length "
       "belongs (block statistics)"},
      {"the same with most effort",
       {"-f", "-9"},
       literals + tokens({700, 3, 256, 4096}),
       "token 5000 at uncompressed offset 5000: token of 512 or more where a literal or length "
       "belongs (block statistics)"},
      // The split walk takes 600 for a length token: the item it fails on
      // follows one that cannot be decoded, so no offset is known.
      {"a length token without distance after a bad symbol",
       {"-f"},
       tokens({97, 600, 256, 4096}),
       "token 3: length token without a distance (block split)"},
  };
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("t", c.stream);
    dir.write("s.json", "[4096]");
    std::vector<std::string> args = c.options;
    // Looks at the options before anything is appended: -9 selects compression by itself and takes
    // the place of -c.
    const bool most_effort = args.back() == "-9";
    if (!most_effort) args.push_back("-c");
    args.push_back("t");
    const auto result = dir.run(args);
    EXPECT_EQ(result.status, 1);
    // The lines before this one differ between the modes, so the comparison starts at the last
    // "output file:". If that text is missing, substr throws and the test fails.
    EXPECT_EQ(result.out.substr(result.out.rfind("output file:")), "output file: t.vrelz\n");
    EXPECT_EQ(second_line(result.err),
              "vrel: in 't': " + c.place_and_words + "; 't.vrelz' was not written\n");
  }
}

// Failures that are not about a file's data keep their single line.
TEST(FailureContext, OtherFailuresKeepTheirOwnLines) {
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  // 4095 is not a multiple of 4096, so the fault lies in the split file's value and not in the
  // data of 'a'.
  dir.write("s.json", "[4095]");
  const auto result = dir.run({"-s", "s.json", "-c", "a"});
  EXPECT_EQ(result.status, 1);
  // Checks only that the line about a file's data is absent; the wording of the split file's own
  // message is not compared here.
  EXPECT_EQ(result.err.find("vrel: in '"), std::string::npos) << result.err;
}

}  // namespace
