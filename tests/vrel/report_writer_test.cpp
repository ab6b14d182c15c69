// The report written record by record must be byte for byte the whole array
// dumped at indent 4: records with nested arrays and objects, empty ones,
// strings that need escaping and non-ASCII text, and reports of real
// containers from the encoder and the decoder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "vrel/report_sink.h"
#include "vrel/vrel.h"

namespace {

using nlohmann::json;

std::string written(const json& report) {
  std::ostringstream out;
  vrel::ReportWriter writer(out);
  for (const json& record : report) writer.add(json(record));
  writer.finish();
  return out.str();
}

std::string dumped(const json& report) {
  return report.dump(4, ' ', false, json::error_handler_t::strict);
}

TEST(ReportWriter, SameBytesAsTheWholeArray) {
  const json reports[] = {
      json::array(),
      json::array({json::object()}),
      json::array({json::object(), json::object()}),
      json::array({{{"address", 16}, {"block_token", 3}}}),
      json::array({{{"table0", json::array({{{"0101", 3}}, {{"", 0}}})},
                    {"table1", json::array({1, 2, 3})},
                    {"empty", json::array()},
                    {"nested", {{"deeper", {{"deepest", json::array({json::array()})}}}}}},
                   {{"text", "line\nbreak \"quoted\" \\ tab\t"}, {"utf8", "größe ✓"}}}),
  };
  for (const json& report : reports) {
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(written(report), dumped(report));
  }
}

std::string literal_tokens(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>('a' + i * 7 % 13));
    s.push_back('\0');
  }
  return s + std::string("\x00\x01\x00\x10", 4);
}

// The sink forms of the container coders give the records of the value forms.
TEST(ReportWriter, ContainerCodersWriteTheReportTheyReturn) {
  const std::string tokens = literal_tokens(3 * 4096 + 100);
  const std::vector<vrel::SplitLength> split{vrel::SplitLength(4096), vrel::SplitLength(8192)};
  std::ostringstream container;
  const json report = vrel::VrelEncode(container, tokens, vrel::OPT_NORMAL, split);
  ASSERT_EQ(report.size(), 3u);

  std::ostringstream container_again, text;
  vrel::ReportWriter writer(text);
  vrel::VrelEncode(container_again, tokens, vrel::OPT_NORMAL, split, writer);
  writer.finish();
  EXPECT_EQ(container_again.str(), container.str());
  EXPECT_EQ(text.str(), dumped(report));

  std::ostringstream restored, decoded_text;
  const json decoded = vrel::VrelDecodeStreaming(restored, container.str());
  vrel::ReportWriter decoded_writer(decoded_text);
  std::ostringstream restored_again;
  vrel::VrelDecodeStreaming(restored_again, container.str(), decoded_writer);
  decoded_writer.finish();
  EXPECT_EQ(restored_again.str(), restored.str());
  EXPECT_EQ(decoded_text.str(), dumped(decoded));
}

}  // namespace
