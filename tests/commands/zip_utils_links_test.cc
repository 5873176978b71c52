// Symbolic links in and around the target folder: never written through,
// replaced rather than followed, removed rather than emptied (Linux only:
// links are made with the test's own calls).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/zip_test_archive.h"
#include "commands/zip_utils.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::MakeZip;
using testing::ReadFile;
using testing::TempDir;
using testing::Tree;
using testing::ZipEntry;

// Each case puts a link where the entry needs a folder and expects the whole archive to be
// refused, even when the link leads to a folder inside the target. The message names the link
// itself: for a/b/c/x.txt with a/b linked, that is "a/b".
TEST(ZipUtilsTest, FoldersThatAreLinksAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;                        // made in the target first
    std::vector<std::pair<std::string, std::string>> links;  // name in the target -> "outside" or a target name
    ZipEntry entry;
    std::string link;  // as named in the refusal
  };
  const Case kCases[] = {
      {"folder of a file", {}, {{"sub", "outside"}}, {"sub/x.txt", "x"}, "sub"},
      {"deeper folder", {"a"}, {{"a/b", "outside"}}, {"a/b/c/x.txt", "x"}, "a/b"},
      {"folder entry", {}, {{"sub", "outside"}}, {"sub/", "", ZipEntry::kFolder}, "sub"},
      {"windows separator", {}, {{"sub", "outside"}}, {"sub\\x.txt", "x"}, "sub"},
      {"link to a folder inside", {"real"}, {{"sub", "real"}}, {"sub/x.txt", "x"}, "sub"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir outside;
    TempDir target;
    for (const std::string& f : c.folders) fs::create_directories(target.path() / f);
    for (const auto& [name, to] : c.links) {
      // "outside" stands for the second temporary folder; other values are taken as names below
      // the target.
      fs::create_directory_symlink(to == "outside" ? outside.path() : target.path() / to, target.path() / name);
    }
    const std::vector<std::string> before = Tree(target.path());
    // The harmless entry comes first, so a refusal made only on reaching the bad entry would leave
    // antes.txt behind and change the tree.
    const std::string zip = MakeZip({{"antes.txt", "1"}, c.entry});
    EXPECT_EQ(ErrorOf([&] { ZipUtils::ExtractFilesTo(std::string_view(zip), target.str()); }),
              "Arquivo zip recusado: a entrada \"" + c.entry.name + "\" seria gravada através do link simbólico \"" +
                  c.link + "\" da pasta de destino");
    EXPECT_EQ(Tree(target.path()), before);
    EXPECT_TRUE(Tree(outside.path()).empty());
  }
  {
    // The rule covers links below the target, not the target path given by the caller: there the
    // files land in the folder the link leads to.
    SCOPED_TRACE("the target itself may be a link");
    TempDir real;
    TempDir dir;
    fs::create_directory_symlink(real.path(), dir.path() / "destino");
    ZipUtils::ExtractFilesTo(std::string_view(MakeZip({{"sub/x.txt", "x"}})), (dir.path() / "destino").string());
    EXPECT_EQ(Tree(real.path()), (std::vector<std::string>{"sub/", "sub/x.txt=x"}));
  }
}

// A link in the place of the file itself is handled differently from one in the place of a folder:
// no refusal, the link gives way to a regular file.
TEST(ZipUtilsTest, LinkPlantedInTheFolderIsReplacedNotFollowed) {
  TempDir outside;
  outside.Write("segredo.txt", "original");
  TempDir target;
  fs::create_symlink(outside.path() / "segredo.txt", target.path() / "a.txt");
  ZipUtils::ExtractFilesTo(std::string_view(MakeZip({{"a.txt", "do zip"}})), target.str());
  EXPECT_EQ(ReadFile(outside.path() / "segredo.txt"), "original");
  // Tree() would show "a.txt->..." if the link were still there.
  EXPECT_EQ(Tree(target.path()), std::vector<std::string>{"a.txt=do zip"});
}

// The linked folder lies outside the one being deleted, so a deletion that descended through the
// link would take fica.txt with it.
TEST(ZipUtilsTest, DeleteDirectoryRemovesTheFolderButNotWhatLinksPointTo) {
  TempDir outside;
  outside.Write("fica.txt", "x");
  TempDir dir;
  const fs::path doomed = dir.path() / "apagar";
  fs::create_directories(doomed / "sub");
  dir.Write("apagar/sub/a.txt", "a");
  fs::create_directory_symlink(outside.path(), doomed / "link");
  ZipUtils::DeleteDirectory(doomed.string());
  // The link must go too, or the folder could not be removed.
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_EQ(ReadFile(outside.path() / "fica.txt"), "x");
  ZipUtils::DeleteDirectory((dir.path() / "nao-existe").string());  // no error
}

}  // namespace
}  // namespace orvo
