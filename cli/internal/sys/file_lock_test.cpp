#include "sys/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "testing/files.h"

namespace bk::sys {
namespace {

using namespace std::chrono_literals;

// Two holders take turns: the second waits while the first holds the lock and goes on once it is
// released; a wait that runs out says who is in the way.
TEST(FileLock, HoldersTakeTurns) {
  testsupport::TempDir tmp;
  const std::string path = tmp / "things.lock";
  std::optional<Result<FileLock>> first(FileLock::acquire(path, 0ms));
  ASSERT_TRUE(first->ok());

  Result<FileLock> impatient = FileLock::acquire(path, 50ms);
  ASSERT_FALSE(impatient.ok());
  EXPECT_EQ(impatient.error().message(),
            "another brindlekeep is still using " + path + ": try again in a moment");

  std::atomic<bool> acquired{false};
  std::thread second([&] { acquired = FileLock::acquire(path, 30s).ok(); });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(acquired.load()) << "took the lock while it was held";
  first.reset();
  second.join();
  EXPECT_TRUE(acquired.load());
}

}  // namespace
}  // namespace bk::sys
