/*
 * Round-trips binary and empty content through ReadWholeFile and WriteWholeFile, and pins how each
 * reports failure: no value from one, false from the other.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvo {
namespace {

TEST(WholeFileTest, ReadsEveryByteOrNothing) {
  testing::TempDir dir;
  // The explicit length of 7 keeps the bytes after the embedded NUL.
  const std::string bytes("a\0b\xE7\r\n\xFF", 7);
  EXPECT_EQ(ReadWholeFile(dir.Write("dados.bin", bytes)), bytes);
  EXPECT_EQ(ReadWholeFile(dir.Write("vazio.txt", "")), "");
  EXPECT_EQ(ReadWholeFile(dir.path() / "ausente.txt"), std::nullopt);
}

TEST(WholeFileTest, WritesReplacesOrSaysItCouldNot) {
  testing::TempDir dir;
  const auto arquivo = dir.path() / "saida.bin";
  const std::string bytes("x\0y\r\n", 5);
  // Longer than the 5 bytes written next, so a leftover tail would show.
  ASSERT_TRUE(WriteWholeFile(arquivo, "um texto mais longo"));
  ASSERT_TRUE(WriteWholeFile(arquivo, bytes));
  EXPECT_EQ(ReadWholeFile(arquivo), bytes);
  EXPECT_FALSE(WriteWholeFile(dir.path() / "sem_pasta" / "a.txt", "a"));
}

}  // namespace
}  // namespace orvo
