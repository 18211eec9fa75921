// The service program against the service control manager under Wine: --install and --remove
// from the program-files folder only, the registration's names, start type and account, the
// service running and serving its pipe, and the client check.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/paths/runtime_paths.h"
#include "engine/platform/handles_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

constexpr DWORD kServiceMissing = 1060;  // ERROR_SERVICE_DOES_NOT_EXIST

// Runs `program` with `arguments` and waits for it; its exit code, or ~0u if it did not end.
DWORD RunProgram(const fs::path& program, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created)) {
    return ~0u;
  }
  const UniqueHandle process(created.hProcess);
  const UniqueHandle thread(created.hThread);
  DWORD exit_code = ~0u;
  if (::WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.get(), &exit_code);
  }
  return exit_code;
}

// The error of opening the service "YunfanTun" (0 when it exists).
DWORD OpenError() {
  const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const UniqueServiceHandle service(
      ::OpenServiceW(manager.get(), L"YunfanTun", SERVICE_QUERY_STATUS));
  return service ? 0 : ::GetLastError();
}

// Whether this runs under Wine, in the build's own prefix, where registering services and
// writing to the program folders changes nothing outside the build.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class ServiceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "registers the machine's service; runs only under Wine";
    // Wine cannot show adopting an existing data folder (it does not keep the owner the
    // service checks), so every run starts the service without one.
    fs::remove_all(ServiceDataDirectory());
    install_ = InstallDirectory();
    ASSERT_FALSE(install_.empty());
    fs::create_directories(install_);
    const auto copy = [](const char* from, const fs::path& to) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    copy(SERVICE_TEST_BUILD_PATH, service());
    copy(SERVICE_TEST_BUILD_PATH, elsewhere_.path() / "yunfan_service.exe");
    copy(TUN_STATUS_TOOL_PATH, install_ / "yunfan_client.exe");
    copy(TUN_STATUS_TOOL_PATH, elsewhere_.path() / "yunfan_client.exe");
  }
  void TearDown() override {
    if (!install_.empty()) RunProgram(service(), L"--remove");
  }

  fs::path service() const { return install_ / "yunfan_service.exe"; }

  fs::path install_;
  TemporaryDirectory elsewhere_;
};

TEST_F(ServiceManager, InstallsOnlyFromTheProgramFilesFolder) {
  EXPECT_EQ(RunProgram(elsewhere_.path() / "yunfan_service.exe", L"--install"), 5u);
  EXPECT_EQ(OpenError(), kServiceMissing) << "a refused install registers nothing";
  EXPECT_EQ(RunProgram(elsewhere_.path() / "yunfan_service.exe", L"--remove"), 5u);
  // Not the exact switch: the dispatcher runs, which fails outside the service manager.
  EXPECT_EQ(RunProgram(service(), L"--Install"), 1063u);
  EXPECT_EQ(RunProgram(service(), L"--install "), 1063u);
  EXPECT_EQ(OpenError(), kServiceMissing);
}

TEST_F(ServiceManager, RegistersStartsServesAndRemovesTheService) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(RunProgram(service(), L"--install"), 0u) << "the second run finds it running";
  }
  {  // the handles close before the removal, which waits for them
    const UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const UniqueServiceHandle entry(
        ::OpenServiceW(manager.get(), L"YunfanTun", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    ASSERT_TRUE(entry);
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(::QueryServiceConfigW(entry.get(),
                                      reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), &needed));
    const auto& config = *reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(config.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config.dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config.dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(std::wstring(config.lpBinaryPathName), L"\"" + service().wstring() + L"\"");
    EXPECT_EQ(std::wstring(config.lpDisplayName), L"Yunfan TUN");
    EXPECT_EQ(std::wstring(config.lpServiceStartName), L"LocalSystem");
    std::vector<BYTE> described(8192);
    ASSERT_TRUE(::QueryServiceConfig2W(entry.get(), SERVICE_CONFIG_DESCRIPTION, described.data(),
                                       static_cast<DWORD>(described.size()), &needed));
    EXPECT_EQ(
        std::wstring(reinterpret_cast<SERVICE_DESCRIPTIONW*>(described.data())->lpDescription),
        L"Yunfan virtual network adapter and connection recovery.");
    SERVICE_STATUS status{};
    ASSERT_TRUE(::QueryServiceStatus(entry.get(), &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(0x45));
  }

  // The client check: the installed desktop program is served, a copy elsewhere is not.
  EXPECT_EQ(RunProgram(install_ / "yunfan_client.exe", L""), 0u);
  EXPECT_EQ(RunProgram(elsewhere_.path() / "yunfan_client.exe", L""), 5u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(RunProgram(service(), L"--remove"), 0u);
    EXPECT_EQ(OpenError(), kServiceMissing);
  }
  EXPECT_EQ(RunProgram(install_ / "yunfan_client.exe", L""), 1062u) << "no service, no pipe";
}

}  // namespace
}  // namespace yunfan
