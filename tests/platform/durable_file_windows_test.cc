// Files written durably on Windows: replaced whole, never through a link
// or junction, and the stamps and limits read from the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/durable_file.h"
#include "platform/file_stamp.h"
#include "platform/file_system_limits.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

TEST(DurableFileWindowsTest, ReplacesTheFileWholeAndLeavesNoTemporary) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "registro.json";
  ASSERT_TRUE(WriteFileDurably(file, "primeiro"));
  // The ending after 100000 filler bytes shows that the long content arrived complete, and not
  // just its beginning.
  ASSERT_TRUE(WriteFileDurably(file, std::string(100000, 'x') + "fim"));
  EXPECT_EQ(testing::ReadFile(file), std::string(100000, 'x') + "fim");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // One entry means the target alone: a temporary left by either write would be counted too.
  EXPECT_EQ(entries, 1u);

  // A file another program holds open without sharing deletion cannot be
  // replaced: the old content stays and the temporary goes.
  HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The write has to run while the handle is open. Its result is kept so that the handle can be
  // closed before the file is read back.
  const bool replaced = WriteFileDurably(file, "segundo");
  ::CloseHandle(held);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(testing::ReadFile(file), std::string(100000, 'x') + "fim");
  EXPECT_FALSE(fs::exists(dir.path() / "registro.json.tmp"));
}

TEST(DurableFileWindowsTest, FailsInAMissingFolderAndRemovesIdempotently) {
  testing::TempDir dir;
  // Cleared first, so that ENOENT below can only have been set by the call under test.
  errno = 0;
  EXPECT_FALSE(WriteFileDurably(dir.path() / "falta" / "a.json", "x"));
  EXPECT_EQ(errno, ENOENT);

  const fs::path file = dir.Write("a.json", "x");
  EXPECT_TRUE(RemoveFileDurably(file));
  EXPECT_FALSE(fs::exists(file));
  // The file is already gone, and removing it again still counts as success.
  EXPECT_TRUE(RemoveFileDurably(file));
}

TEST(DurableFileWindowsTest, NeverWritesThroughALink) {
  testing::TempDir dir;
  testing::TempDir outside;
  // The target lives in a second folder, so a write that followed the link would show as a change
  // to this file.
  const fs::path target = outside.Write("segredo.txt", "original");
  const fs::path link = dir.path() / "a.json";
  // Windows may refuse to create symbolic links to an account without the privilege for it, so a
  // refusal skips the test instead of failing it.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
    GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
  }
  // The link itself is replaced, as a rename replaces it.
  EXPECT_TRUE(WriteFileDurably(link, "novo"));
  EXPECT_EQ(testing::ReadFile(link), "novo");
  // Reading "novo" through the link's name proves little alone, as a followed link would give it
  // too; the unchanged target shows that the link was replaced.
  EXPECT_EQ(testing::ReadFile(target), "original");

  // A link planted under the temporary name is removed, not followed.
  const fs::path plain = dir.path() / "b.json";
  ASSERT_TRUE(::CreateSymbolicLinkW((dir.path() / "b.json.tmp").c_str(), target.c_str(), 0));
  EXPECT_TRUE(WriteFileDurably(plain, "novo"));
  EXPECT_EQ(testing::ReadFile(plain), "novo");
  EXPECT_EQ(testing::ReadFile(target), "original");
}

TEST(FileStampWindowsTest, FollowsSizeAndModification) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadFileStamp(dir.path() / "falta.txt"));
  const fs::path file = dir.Write("a.txt", "12345");
  const std::optional<FileStamp> first = ReadFileStamp(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 5);
  // Within a few seconds of now, counted from 1970.
  const auto now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::llabs(first->modified_ns - now_ns), 60LL * 1000000000);

  // Setting a file's times needs only the right to write attributes, and the content is left
  // alone.
  HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME t{};
  // FILETIME counts steps of 100 ns from 1601. The first term is the distance to 1970 and the
  // second is 1000000000 seconds at 10000000 steps each, so the stamp read back must be 1000000000
  // * 1000000000 ns since 1970.
  const std::int64_t ticks = 116444736000000000 + 10000000LL * 1000000000;  // 2001-09-09 01:46:40 UTC
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The null arguments leave the creation and access times as they are; only the last write time
  // moves.
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &t));
  ::CloseHandle(h);
  const std::optional<FileStamp> second = ReadFileStamp(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->modified_ns, 1000000000LL * 1000000000);
  EXPECT_EQ(second->size, 5);
}

TEST(FileSystemLimitsWindowsTest, AnswersForExistingFoldersOnly) {
  testing::TempDir dir;
  const std::optional<std::uintmax_t> free = FreeSpace(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(FreeSpace(dir.path() / "falta"));
  EXPECT_GE(MaxFileNameBytes(dir.path()), 255u);
  // MAX_PATH counts the terminating null, so the longest path is one less: 259.
  EXPECT_EQ(MaxPathBytes(dir.path()), static_cast<std::size_t>(MAX_PATH - 1));
}

}  // namespace
}  // namespace orvo
