// The text of --help: every support command listed once, and every
// description starting in the same column.
#include "host/support_cli.h"

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// Columns of UTF-8 text: bytes that do not continue a character.
std::size_t Columns(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(SupportCliTest, HelpListsEveryCommandWithItsDescriptionInOneColumn) {
  const std::string help = HelpText();
  std::set<std::size_t> columns;
  std::set<std::string> listed;
  for (const SupportCommand& c : SupportCommands()) {
    SCOPED_TRACE(c.name);
    const std::size_t at = help.find(c.description);
    ASSERT_NE(at, std::string::npos);
    const std::size_t line_start = help.rfind('\n', at) + 1;
    columns.insert(Columns(help.substr(line_start, at - line_start)));
    // Its synopsis begins the line, or the one before when it is long.
    const std::size_t previous = help.rfind('\n', line_start - 2) + 1;
    const std::string line = help.substr(line_start, at - line_start);
    const std::string before = help.substr(previous, line_start - 1 - previous);
    const std::string synopsis = std::string("  native.app.orvo ") + c.synopsis;
    EXPECT_TRUE(line.rfind(synopsis, 0) == 0 ||
                (line.find_first_not_of(' ') == std::string::npos && before == synopsis))
        << help;
    EXPECT_TRUE(listed.insert(c.name).second);
  }
  EXPECT_EQ(columns.size(), 1u) << help;
  EXPECT_EQ(listed.size(), SupportCommands().size());
}

}  // namespace
}  // namespace orvo
