// Scratch files and the end of a run, across processes (Linux only: a child
// made with fork holds the files): a live run's files are never taken by
// another run's clean-up, a run told to stop removes its own, and what a run
// killed outright leaves is removed by the next.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scratch_file.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<fs::path> ScratchFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (ScratchFile::IsScratchName(e.path().filename().string())) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A child that writes two scratch files (one in a folder below) and waits;
// returns its pid once both exist.
pid_t StartHolder(const fs::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ScratchFile archive(folder);
    ScratchFile entry(folder / "servidores");
    archive.Write("PK\x03\x04 parte do arquivo");
    archive.Close();  // held even once closed: the archive is read again by name
    entry.Write("1;Maria\n");
    const char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return started ? pid : -1;
}

TEST(ScratchFileStopTest, TheEndOfARunAndTheNextOne) {
  struct Case {
    int signal_number;
    bool left_behind;  // what the handler cannot do for SIGKILL
  };
  for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGKILL, true}}) {
    SCOPED_TRACE(c.signal_number);
    TempDir dir;
    fs::create_directory(dir.path() / "servidores");
    const pid_t pid = StartHolder(dir.path());
    ASSERT_GT(pid, 0);
    const std::vector<fs::path> files = ScratchFiles(dir.path());
    ASSERT_EQ(files.size(), 2u);

    // Another run's clean-up while this one lives takes nothing.
    EXPECT_TRUE(ScratchFile::RemoveLeftovers(dir.path()).empty());
    EXPECT_EQ(ScratchFiles(dir.path()), files);

    ASSERT_EQ(::kill(pid, c.signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The signal still ends the process, as the browser expects.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);

    if (!c.left_behind) {
      EXPECT_TRUE(ScratchFiles(dir.path()).empty());
      continue;
    }
    EXPECT_EQ(ScratchFiles(dir.path()), files);
    std::vector<fs::path> removed = ScratchFile::RemoveLeftovers(dir.path());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, files);
    EXPECT_TRUE(ScratchFiles(dir.path()).empty());
  }
}

TEST(ScratchFileStopTest, ALinkUnderAScratchNameIsNotFollowedNorRemoved) {
  TempDir outside;
  const fs::path target = outside.Write(".orvo-0123456789abcdef.tmp", "de outro programa");
  TempDir dir;
  fs::create_symlink(target, dir.path() / ".orvo-0123456789abcdef.tmp");
  EXPECT_TRUE(ScratchFile::RemoveLeftovers(dir.path()).empty());
  EXPECT_TRUE(fs::is_symlink(dir.path() / ".orvo-0123456789abcdef.tmp"));
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace orvo
