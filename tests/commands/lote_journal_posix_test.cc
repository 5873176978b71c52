// The journal's folder and files on POSIX: readable by their user alone, and
// a folder put in its place that is a link or someone else's is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "commands/lote_journal.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(LoteJournalPosixTest, FoldersAndEntriesAreTheUsersAlone) {
  testing::TempDir dir;
  const mode_t old = ::umask(022);  // what a careless parent would pass on
  LoteJournal journal(dir.path() / "estado", "https://rh.example/empresa", "acme");
  const auto vez = journal.Travar(std::chrono::milliseconds(0));
  LoteJournal::Entry e = journal.Intencao("L1", "<x/>");
  journal.Respondido(e, "1.2.3", "{}");
  ::umask(old);
  EXPECT_EQ(Mode(dir.path() / "estado" / "lotes-enviados"), 0700u);
  EXPECT_EQ(Mode(journal.folder()), 0700u);
  EXPECT_EQ(Mode(e.path), 0600u);
  for (const auto& f : fs::directory_iterator(dir.path() / "estado" / "lotes-enviados")) {
    if (f.is_regular_file()) {
      EXPECT_EQ(Mode(f.path()), 0600u) << f.path();
    }
  }
}

TEST(LoteJournalPosixTest, AFolderThatIsALinkOrSomeoneElsesIsRefused) {
  struct Case {
    const char* name;
    bool link;  // else: a folder owned by another account
  };
  for (const Case c : {Case{"link", true}, Case{"other owner", false}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (!c.link && ::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    LoteJournal journal(dir.path(), "https://rh.example/empresa", "acme");
    const fs::path alvo = dir.path() / "alheia";
    fs::create_directories(alvo);
    ::chmod(alvo.c_str(), 0755);
    fs::create_directories(journal.folder().parent_path());
    if (c.link) {
      fs::create_directory_symlink(alvo, journal.folder());
    } else {
      fs::create_directories(journal.folder());
      ASSERT_EQ(::chown(journal.folder().c_str(), 65534, 65534), 0);
    }
    EXPECT_THROW(journal.Intencao("L1", "<x/>"), std::runtime_error);
    EXPECT_THROW(journal.Pending(), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(alvo));
    EXPECT_EQ(Mode(alvo), 0755u);  // the target's mode untouched
  }
}

}  // namespace
}  // namespace orvo
