#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(WholeFileTest, ReadsEveryByteOrNothing) {
  testing::TempDir dir;
  const std::string bytes("a\0b\xE7\r\n\xFF", 7);
  EXPECT_EQ(ReadWholeFile(dir.Write("dados.bin", bytes)), bytes);
  EXPECT_EQ(ReadWholeFile(dir.Write("vazio.txt", "")), "");
  EXPECT_EQ(ReadWholeFile(dir.path() / "ausente.txt"), std::nullopt);
}

}  // namespace
}  // namespace orvo
