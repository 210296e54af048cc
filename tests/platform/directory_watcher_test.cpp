// Directory events: a request closed by its writer or moved in ends the wait and is reported
// complete; the driver's own files and a stop signal are told apart.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/directory_watcher.h"
#include "platform/stop_signal.h"
#include "support/process_runner.h"

namespace {

// Only names matching "input.*" count, and wait(10) returns false when nothing matching finished
// within the timeout.
TEST(DirectoryWatcher, WriterClosingOrMovingInEndsTheWait) {
  testsupport::TempDir dir;
  platform::InotifyDirectoryWatcher watcher("input.*");
  ASSERT_TRUE(watcher.watch(dir.path()));
  EXPECT_FALSE(watcher.wait(10)) << "nothing happened";

  std::ofstream(dir.file("output.001")) << "the driver's own file";
  EXPECT_FALSE(watcher.wait(10)) << "names that are no requests do not count";

  // The file is written from another thread while wait blocks; closing it after writing ends the
  // wait well before the long timeout.
  std::thread writer([&dir] { std::ofstream(dir.file("input.001")) << "claim"; });
  EXPECT_TRUE(watcher.wait(60000));
  writer.join();
  std::ofstream(dir.file(".staging")) << "claim";
  // A rename into a matching name counts too. The test expects takeCompleted to list input.002
  // although no wait followed the rename, and expects a second call to return nothing.
  ASSERT_EQ(0, std::rename(dir.file(".staging").c_str(), dir.file("input.002").c_str()));
  const std::set<std::string> completed = watcher.takeCompleted();
  EXPECT_EQ((std::set<std::string>{dir.file("input.001"), dir.file("input.002")}), completed);
  EXPECT_TRUE(watcher.takeCompleted().empty());
}

TEST(DirectoryWatcher, StopSignalEndsTheWait) {
  testsupport::TempDir dir;
  platform::InotifyDirectoryWatcher watcher("input.*");
  ASSERT_TRUE(watcher.watch(dir.path()));
  // A stop signal set from another thread also ends the wait.
  std::thread stopper([] { platform::setStopSignal(2); });
  EXPECT_TRUE(watcher.wait(60000));
  stopper.join();
  // The signal is reset to 0 so the next wait is not woken by it.
  platform::setStopSignal(0);
  EXPECT_FALSE(watcher.wait(10)) << "a cleared signal no longer wakes";
  // Watching a path that does not exist fails.
  EXPECT_FALSE(watcher.watch(dir.file("missing")));
}

}  // namespace
