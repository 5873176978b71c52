// A commit over a symbolic link replaces the link and never writes through it
// (Linux only: links are made with the test's own calls).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scratch_file.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

TEST(ScratchFileTest, CommitReplacesALinkWithoutFollowingIt) {
  TempDir outside;
  outside.Write("segredo.txt", "original");
  TempDir dir;
  fs::create_symlink(outside.path() / "segredo.txt", dir.path() / "b.txt");
  {
    ScratchFile scratch(dir.path());
    scratch.Write("novo b.txt");
    scratch.CommitAs(dir.path() / "b.txt");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"b.txt"});
  EXPECT_FALSE(fs::is_symlink(dir.path() / "b.txt"));
  EXPECT_EQ(ReadFile(dir.path() / "b.txt"), "novo b.txt");
  EXPECT_EQ(ReadFile(outside.path() / "segredo.txt"), "original");
}

}  // namespace
}  // namespace orvo
