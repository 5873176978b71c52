// Scratch files: new hidden names, gone on every path unless committed, and a
// commit that replaces the file of its name (a link there: see
// scratch_file_links_test.cc).
#include "platform/scratch_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

// Lists hidden names too, so leftover scratch files show up. Sorted because a directory iterator
// gives no fixed order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScratchFileTest, NewHiddenFileRemovedUnlessCommitted) {
  TempDir dir;
  // Kept outside the block so that the path outlives the scratch file it came from.
  fs::path first_path;
  {
    ScratchFile first(dir.path());
    ScratchFile second(dir.path());
    first_path = first.path();
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), dir.path());
    // The name is 6 characters of prefix, 16 hexadecimal digits and 4 of suffix, so kNameLength
    // has to be 26.
    EXPECT_TRUE(std::regex_match(first.path().filename().string(), std::regex(R"(\.orvo-[0-9a-f]{16}\.tmp)")));
    EXPECT_EQ(first.path().filename().string().size(), ScratchFile::kNameLength);
    first.Write("abc");
    first.Write("de");
    // The size adds up over the writes: 3 + 2 = 5.
    EXPECT_EQ(first.size(), 5u);
    // Closing does not delete: the file can still be read by its path, and both scratch files are
    // still in the folder.
    first.Close();
    EXPECT_EQ(ReadFile(first.path()), "abcde");
    EXPECT_EQ(Names(dir.path()).size(), 2u);
  }
  EXPECT_TRUE(Names(dir.path()).empty());

  // Left by an exception, too.
  try {
    ScratchFile doomed(dir.path());
    doomed.Write("x");
    // Unwinding destroys doomed before the handler runs, so the folder is already empty when it is
    // listed.
    throw std::runtime_error("falhou");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(ScratchFileTest, CommitReplacesAFileOrTakesANewName) {
  TempDir dir;
  dir.Write("a.txt", "antigo");
  // The first name exists with old content and the second is new. Each scratch file is destroyed
  // at the end of its turn, after the commit, and must then leave the committed file alone.
  for (const char* name : {"a.txt", "c.txt"}) {
    SCOPED_TRACE(name);
    ScratchFile scratch(dir.path());
    scratch.Write(std::string("novo ") + name);
    scratch.CommitAs(dir.path() / name);
  }
  // Exactly these two names also shows that no temporary name was left behind.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(ReadFile(dir.path() / "a.txt"), "novo a.txt");
  EXPECT_EQ(ReadFile(dir.path() / "c.txt"), "novo c.txt");
}

TEST(ScratchFileTest, FailuresNameTheFolderAndLeaveNothing) {
  TempDir dir;
  const fs::path missing = dir.path() / "nao-existe";
  try {
    ScratchFile scratch(missing);
    ADD_FAILURE() << "created";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Não foi possível criar um arquivo temporário em " + missing.string() + ": No such file or directory");
  }
  fs::create_directory(dir.path() / "pasta");
  {
    ScratchFile scratch(dir.path());
    try {
      scratch.CommitAs(dir.path() / "pasta");  // a folder is not replaced
      ADD_FAILURE() << "committed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(
          std::string(e.what()).rfind("Não foi possível gravar o arquivo " + (dir.path() / "pasta").string() + ": ", 0),
          0u)
          << e.what();
    }
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"pasta"});
}

// What a run killed outright leaves (no live run holds it) goes, in the folder
// and below; a live run's scratch file and every other name stay.
TEST(ScratchFileTest, RemoveLeftoversTakesOnlyUnheldScratchFiles) {
  TempDir dir;
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  const std::vector<std::pair<std::string, bool>> planted = {
      {".orvo-0123456789abcdef.tmp", true},  {"servidores/.orvo-fedcba9876543210.tmp", true},
      {".orvo-FEDCBA9876543210.tmp", false},  // not a name given here
      {".orvo-0123456789abcde.tmp", false},  {".orvo-0123456789abcdef.txt", false},
      {"folha_2024_05.txt", false},
  };
  for (const auto& [name, _] : planted) fs::last_write_time(dir.Write(name, "x"), long_ago);
  fs::create_directory(dir.path() / ".orvo-aaaaaaaaaaaaaaaa.tmp");  // a folder is never a scratch file
  // A live run's file, closed (an archive read again by name) and old.
  ScratchFile live(dir.path());
  live.Write("em uso");
  live.Close();
  // Where the system lets an open file's time be set (Windows, whose hold
  // is a handle that shares no deletion, may not).
  std::error_code ec;
  fs::last_write_time(live.path(), long_ago, ec);

  std::vector<fs::path> removed = ScratchFile::RemoveLeftovers(dir.path());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{dir.path() / ".orvo-0123456789abcdef.tmp",
                                            dir.path() / "servidores" / ".orvo-fedcba9876543210.tmp"}));
  for (const auto& [name, goes] : planted) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::exists(dir.path() / name), !goes);
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / ".orvo-aaaaaaaaaaaaaaaa.tmp"));
  EXPECT_EQ(ReadFile(live.path()), "em uso");
  EXPECT_TRUE(ScratchFile::RemoveLeftovers(dir.path() / "nao-existe").empty());
}

}  // namespace
}  // namespace orvo
