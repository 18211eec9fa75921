// The real yunfan_client.exe from the deployed folder under Wine (on the prefix's Xvfb), started
// with a PATH of Windows' own folders only, so a DLL missing from the folder fails the start.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "engine/platform/handles_win.h"
#include "support/scoped_local_app_data_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using namespace std::chrono_literals;
using testing::ScopedLocalAppData;
using testing::TemporaryDirectory;

constexpr wchar_t kWindowTitle[] = L"Yunfan VPN";

std::wstring DeployedClient() {
  std::wstring path = L"Z:" + std::filesystem::path(DIST_DIR).wstring() + L"/yunfan_client.exe";
  for (wchar_t& character : path) {
    if (character == L'/') character = L'\\';
  }
  return path;
}

// This process's environment without what points into the build machine (the DLL path and Qt's
// plug-in path that run the test binaries), with PATH reduced to Windows' own folders.
std::wstring CleanEnvironment() {
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const std::wstring name = text.substr(0, text.find(L'='));
    bool dropped = false;
    for (const wchar_t* unwanted : {L"PATH", L"WINEPATH", L"QT_PLUGIN_PATH", L"QT_QPA_PLATFORM"}) {
      dropped = dropped || _wcsicmp(name.c_str(), unwanted) == 0;
    }
    if (dropped) continue;
    block += text;
    block.push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  block += L"PATH=C:\\windows\\system32;C:\\windows";
  block.push_back(L'\0');
  return block;
}

// A started client; terminated if still running at the end.
class Client {
 public:
  explicit Client(const std::wstring& arguments) {
    std::wstring command_line = L"\"" + DeployedClient() + L"\"" + arguments;
    std::wstring environment = CleanEnvironment();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                         &started)) {
      process_.reset(started.hProcess);
      UniqueHandle(started.hThread).reset();
      id_ = started.dwProcessId;
    }
  }
  ~Client() {
    if (process_ && !ExitCode(0ms)) ::TerminateProcess(process_.get(), 9);
  }

  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  // The main window of this process once it exists (it appears after the watcher confirmed).
  HWND WaitForWindow() {
    for (int attempt = 0; attempt < 900; ++attempt) {
      HWND window = ::FindWindowW(nullptr, kWindowTitle);
      DWORD owner = 0;
      if (window != nullptr && ::GetWindowThreadProcessId(window, &owner) && owner == id_) {
        return window;
      }
      if (ExitCode(100ms)) return nullptr;
    }
    return nullptr;
  }

 private:
  UniqueHandle process_;
  DWORD id_ = 0;
};

class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override { local_app_data_.Set(folder_.path()); }

  TemporaryDirectory folder_;
  ScopedLocalAppData local_app_data_;
};

TEST_F(DesktopProgram, RunsFromTheDeployedFolderThroughPostedSystemMessagesUntilAskedToExit) {
  Client client(L"");
  HWND window = client.WaitForWindow();
  ASSERT_NE(window, nullptr) << "exit code " << client.ExitCode(0ms).value_or(STILL_ACTIVE);

  // Posted messages reach the native event filter without a result slot to write to.
  struct Posted {
    const char* name;
    UINT message;
    WPARAM wparam;
  };
  const Posted posted[] = {
      {"TaskbarCreated", ::RegisterWindowMessageW(L"TaskbarCreated"), 0},
      {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND},
      {"session end called off", WM_ENDSESSION, FALSE},
      {"colours changed", WM_DWMCOLORIZATIONCOLORCHANGED, 0},
  };
  for (const Posted& message : posted) {
    SCOPED_TRACE(message.name);
    ASSERT_TRUE(::PostMessageW(window, message.message, message.wparam, 0));
    EXPECT_EQ(client.ExitCode(1500ms), std::nullopt);
  }

  ASSERT_TRUE(::PostMessageW(window, ::RegisterWindowMessageW(L"Yunfan.Exit"), 0, 0));
  EXPECT_EQ(client.ExitCode(30s), 0u);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(DesktopProgram, ASecondStartShowsTheFirstWindowAndEnds) {
  Client first(L"");
  HWND window = first.WaitForWindow();
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_HIDE);
  ASSERT_FALSE(::IsWindowVisible(window));

  Client second(L"");
  EXPECT_EQ(second.ExitCode(30s), 0u);
  EXPECT_TRUE(::IsWindowVisible(window));

  Client recover(L" --recover-proxy");
  EXPECT_EQ(recover.ExitCode(30s), 1u) << "the running instance owns the proxy";
  EXPECT_EQ(first.ExitCode(0ms), std::nullopt);

  ASSERT_TRUE(::PostMessageW(window, ::RegisterWindowMessageW(L"Yunfan.Exit"), 0, 0));
  EXPECT_EQ(first.ExitCode(30s), 0u);
}

TEST_F(DesktopProgram, OneShotModesEndWithoutAWindow) {
  Client recover(L" --recover-proxy");
  EXPECT_EQ(recover.ExitCode(30s), 0u) << "nothing to restore";
  Client watcher(L" --watch-parent 4 5");
  EXPECT_EQ(watcher.ExitCode(30s), 1u);
  EXPECT_EQ(::FindWindowW(nullptr, kWindowTitle), nullptr);
}

}  // namespace
}  // namespace yunfan
