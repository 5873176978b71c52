// The transmit lock on POSIX: held against another process, let go when its
// holder dies by SIGKILL, made readable by its user alone, and never taken
// through a link.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

TEST(FileLockPosixTest, AnotherProcessWaitsBoundedlyAndGetsTheLockWhenTheHolderIsKilled) {
  testing::TempDir dir;
  const auto path = dir.path() / "x.trava";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = LockFile(path, 0ms);
    const char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockFile(path, 300ms), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // A waiter gets it as soon as the holder dies by SIGKILL.
  std::thread killer([holder] {
    std::this_thread::sleep_for(200ms);
    ::kill(holder, SIGKILL);
  });
  auto lock = LockFile(path, 20s);
  killer.join();
  ::waitpid(holder, nullptr, 0);
  EXPECT_NE(lock, nullptr);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FileLockPosixTest, ALinkUnderTheLockNameIsRefused) {
  testing::TempDir dir;
  const auto target = dir.Write("alvo", "");
  std::filesystem::create_symlink(target, dir.path() / "x.trava");
  EXPECT_THROW(LockFile(dir.path() / "x.trava", 0ms), std::runtime_error);
}

}  // namespace
}  // namespace orvo
