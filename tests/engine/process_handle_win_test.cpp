/*
 * Checks that a process handle still gives the right answer after the code that started the
 * process has closed its own handle, using a fake kernel as the process.
 */
#include "engine/platform/process_handle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/platform/handles_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

TEST(ProcessHandle, AnswersForTheProcessAfterItsOwnerLetItGo) {
  testing::TemporaryDirectory home;
  // Has to be written before the start, since the fake kernel is given this folder with -d.
  std::ofstream(home.path() / "fake-kernel.conf") << "test_hang=1\n";
  std::wstring command = L"\"" + std::filesystem::path(FAKE_KERNEL_PATH).wstring() + L"\" -d \"" +
                         home.path().wstring() + L"\" -t -f none";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION information{};
  // Passes a writable buffer because CreateProcessW may modify the command line in place.
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &information));
  UniqueHandle process(information.hProcess);
  UniqueHandle thread(information.hThread);

  const ProcessHandle watch = ProcessHandle::Open(information.dwProcessId);
  ASSERT_TRUE(watch);
  EXPECT_TRUE(watch.Alive());

  ASSERT_TRUE(::TerminateProcess(process.get(), 1));
  // TerminateProcess only requests the end, so the test waits before expecting the process to be
  // gone.
  ASSERT_EQ(::WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
  process.reset();  // the owner lets go: only the watch keeps the process object
  EXPECT_FALSE(watch.Alive());

  EXPECT_FALSE(ProcessHandle::Open(0));
  EXPECT_FALSE(ProcessHandle().Alive());
}

}  // namespace
}  // namespace yunfan
