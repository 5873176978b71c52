// The transmit lock within one process: a second taker is refused while the
// lock is held, after a bounded wait, and gets it once it is let go.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

TEST(FileLockTest, ASecondTakerWaitsBoundedlyAndGetsItOnceLetGo) {
  testing::TempDir dir;
  const auto path = dir.path() / "x.trava";
  auto lock = LockFile(path, 0ms);
  ASSERT_NE(lock, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockFile(path, 250ms), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  // Another file is another lock.
  EXPECT_NE(LockFile(dir.path() / "y.trava", 0ms), nullptr);
  lock.reset();
  EXPECT_NE(LockFile(path, 0ms), nullptr);
  EXPECT_TRUE(std::filesystem::exists(path));  // the file stays; only the lock goes
}

}  // namespace
}  // namespace orvo
