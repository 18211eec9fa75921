#include <winsock2.h>
// Included after winsock2.h, which must come before windows.h.
#include <aclapi.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/handles_win.h"
#include "engine/platform/security_descriptor_win.h"

namespace yunfan {
namespace {

constexpr DWORD kModulePathCapacity = 260;

// The service data folder: protected from inheritance, so nothing granted on ProgramData reaches
// it; full control for LocalSystem, which runs the service, and for Administrators, who may
// repair it; inherited by everything created inside. Nobody else may read the generated
// configuration (it holds the server's credentials and the controller secret) or plant files.
constexpr wchar_t kServiceDataSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::filesystem::path KnownFolder(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(folder, 0, nullptr, &path);
  // The shell allocates the out-parameter even when it fails.
  const UniqueTaskMemory owner(path);
  if (FAILED(result) || path == nullptr) return {};
  return std::filesystem::path(path);
}

bool IsReparsePoint(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool OwnedBySystemOrAdministrators(HANDLE directory) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, nullptr, &descriptor);
  const UniqueLocalMemory descriptor_owner(descriptor);
  if (error != ERROR_SUCCESS || owner == nullptr) return false;
  return ::IsWellKnownSid(owner, WinLocalSystemSid) ||
         ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// Adopts a folder that already exists only if it is a real folder that LocalSystem or the
// Administrators made; then resets its access list. Everything goes through one handle opened
// without following reparse points and without delete sharing, so the folder cannot be swapped
// between the checks and the reset.
bool AdoptExistingDirectory(const std::filesystem::path& directory,
                            PSECURITY_DESCRIPTOR descriptor) {
  const UniqueHandle handle(
      ::CreateFileW(directory.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  // A plain file of that name would be adopted as a folder and fail every write later.
  if (!::GetFileInformationByHandle(handle.get(), &information) ||
      IsReparsePoint(information.dwFileAttributes) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if (!OwnedBySystemOrAdministrators(handle.get())) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access_list = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &access_list, &defaulted) || !present) {
    return false;
  }
  return ::SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, access_list, nullptr) == ERROR_SUCCESS;
}

// Renames a folder (or a link in its place, never its target) to a free name beside it; the new
// name, or empty when it could not be moved.
std::filesystem::path MoveAside(const std::filesystem::path& directory) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::filesystem::path aside = directory;
    aside += L".foreign-" + std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (::MoveFileExW(directory.c_str(), aside.c_str(), /*dwFlags=*/0)) return aside;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

}  // namespace

const char kMihomoFileName[] = "mihomo.exe";

std::filesystem::path ProgramDirectory() {
  std::array<wchar_t, kModulePathCapacity> buffer{};
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), kModulePathCapacity);
  if (length == 0 || length >= kModulePathCapacity) {
    std::error_code error;
    return std::filesystem::current_path(error);
  }
  return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
}

std::filesystem::path LocalAppDataDirectory() {
  std::wstring value;
  // An empty value reads as 0 characters without touching the last error; only a missing
  // variable sets it.
  ::SetLastError(ERROR_SUCCESS);
  DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  // The value may change between the size query and the read; the read then asks for more.
  while (length > value.size()) {
    value.resize(length);
    length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), length);
  }
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return ProgramDirectory();
  value.resize(length);
  return std::filesystem::path(value);
}

std::filesystem::path ServiceDataDirectory() {
  const auto program_data = KnownFolder(FOLDERID_ProgramData);
  return program_data.empty() ? program_data : program_data / "YunfanTun";
}

std::filesystem::path InstallDirectory() {
  const auto program_files = KnownFolder(FOLDERID_ProgramFiles);
  return program_files.empty() ? program_files : program_files / "Yunfan";
}

std::filesystem::path LocateMihomoOnSearchPath() {
  return {};
}

// The service's kernel keeps its home beside it in the install folder.
std::filesystem::path ServiceKernelHome() {
  return {};
}

ServiceDataDirectoryResult PrepareServiceDataDirectoryAt(const std::filesystem::path& directory) {
  if (directory.empty()) return {};
  const auto descriptor = SecurityDescriptorFromSddl(kServiceDataSddl);
  if (!descriptor) return {};
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  ServiceDataDirectoryResult result;
  result.ok = ::CreateDirectoryW(directory.c_str(), &attributes) != FALSE;
  if (!result.ok) {
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    result.ok = AdoptExistingDirectory(directory, descriptor.get());
  }
  if (!result.ok) {
    // Any standard user may create folders in ProgramData, so one made before the service's
    // first start would keep it from ever starting. It is not adopted (its maker controls it);
    // it is moved aside, kept for whoever looks into it, and the service makes its own.
    result.moved_aside = MoveAside(directory);
    if (result.moved_aside.empty()) return {};
    result.ok = ::CreateDirectoryW(directory.c_str(), &attributes) != FALSE;
    if (!result.ok) return result;
  }
  // The runtime folder inside may have been planted before the outer one was locked down: it
  // passes the same checks, or the service does not start.
  const auto runtime = directory / "runtime";
  result.ok = ::GetFileAttributesW(runtime.c_str()) == INVALID_FILE_ATTRIBUTES ||
              AdoptExistingDirectory(runtime, descriptor.get());
  return result;
}

}  // namespace yunfan
