/*
 * Checks the Windows locations of runtime files, the choice of kernel, and the preparation of the
 * service's data folder. Kernel lookups are exercised by letting files appear and vanish with
 * nested scopes, so each check sees one more candidate than the last. The folder test compares
 * owners and access lists as SDDL text to show what was kept and what was newly made.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <aclapi.h>
#include <sddl.h>

#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "engine/platform/handles_win.h"
#include "support/runtime_result_printer.h"
#include "support/scoped_local_app_data_win.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ScopedLocalAppData;
using testing::TemporaryDirectory;

// A file that exists for the lifetime of the object.
class ScopedFile {
 public:
  // Works on path_ from here on, because the parameter has been moved from. Parent folders created
  // here are left behind by the destructor.
  explicit ScopedFile(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_) << "x";
  }
  // The error_code overload reports failure without throwing, which a destructor must not do.
  ~ScopedFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would remove the file while the other object still relied on it.
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

 private:
  std::filesystem::path path_;
};

TEST(RuntimePaths, FollowLocalAppDataOrTheProgramFolder) {
  TemporaryDirectory local;
  ScopedLocalAppData environment;
  environment.Set(local.path());
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kDesktop), local.path() / "Yunfan" / "runtime");

  environment.Unset();
  // Confirms that the program folder is the one holding this test executable, before it is used as
  // the fallback below.
  EXPECT_TRUE(std::filesystem::exists(ProgramDirectory() / "engine_tests.exe"));
  EXPECT_EQ(LocalAppDataDirectory(), ProgramDirectory());
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kDesktop),
            ProgramDirectory() / "Yunfan" / "runtime");

  // Only the ending is compared, so the system drive may have any letter.
  EXPECT_THAT(ServiceDataDirectory().wstring(), ::testing::EndsWith(L"ProgramData\\YunfanTun"));
  EXPECT_THAT(InstallDirectory().wstring(), ::testing::EndsWith(L"Program Files\\Yunfan"));
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kService), ServiceDataDirectory() / "runtime");
}

TEST(RuntimePaths, PrefersTheUsersKernelOverTheProgramsOwn) {
  TemporaryDirectory local;
  ScopedLocalAppData environment;
  environment.Set(local.path());
  const auto users = local.path() / "Yunfan" / "bin" / "mihomo.exe";
  const auto programs = ProgramDirectory() / "mihomo.exe";
  // Requires that no mihomo.exe lies beside the test program when this starts.
  EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), std::filesystem::path());
  {
    const ScopedFile beside_program(programs);
    EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), programs);
    {
      // Both candidates exist inside this scope, and the per-user one must win.
      const ScopedFile per_user(users);
      EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), users);
    }
    // The service looks only in its install folder, never beside whatever program runs it.
    EXPECT_EQ(LocateMihomo(EngineMode::kService), std::filesystem::path());
  }
}

TEST(RuntimePaths, NeedBothGeoDatabasesInAnyForm) {
  TemporaryDirectory home;
  const auto mihomo = home.path() / "mihomo.exe";
  const RuntimeResult missing = RuntimeResult::Failure(
      "mihomo_geo_missing", "Mihomo geoip.dat and geosite.dat are required.");
  EXPECT_EQ(CheckGeoData(mihomo), missing);
  std::filesystem::create_directory(home.path() / "geoip.dat");  // a folder counts
  EXPECT_EQ(CheckGeoData(mihomo), missing);
  // An empty file is enough: only the presence of the name counts, not its type or content.
  std::ofstream(home.path() / "geosite.dat") << "";
  EXPECT_EQ(CheckGeoData(mihomo), RuntimeResult::Success());
}

// The folder's access list and owner as SDDL text; empty when they cannot be read.
std::wstring SecurityOf(const std::filesystem::path& path) {
  // Windows allocates the descriptor and the caller must free it, so it is handed to an owner
  // before the next call can fail and return early.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  const UniqueLocalMemory descriptor_owner(descriptor);
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
          &text, nullptr)) {
    return {};
  }
  const UniqueLocalMemory text_owner(text);
  // The returned wstring is built from the text before text_owner is destroyed, so it does not
  // refer to freed memory.
  return text;
}

// Covers a folder that does not exist yet, one already made by another account, and two paths
// where none can be made.
TEST(ServiceDataDirectory, CreatesItsFolderAndMovesAsideOneSomebodyElseMade) {
  TemporaryDirectory base;
  const auto fresh = base.path() / "YunfanTun";
  const ServiceDataDirectoryResult created = PrepareServiceDataDirectoryAt(fresh);
  EXPECT_TRUE(created.ok);
  EXPECT_TRUE(created.moved_aside.empty());
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  // Serves as the reference for the access list that a folder made by the service should carry.
  const auto own_security = SecurityOf(fresh);

  // Made in advance by this (ordinary) account: neither LocalSystem's nor the Administrators'.
  // It is not adopted, but no longer keeps the service from starting either.
  const auto planted = base.path() / "Planted";
  std::filesystem::create_directory(planted);
  // The marker file tells the old folder from its replacement: it must turn up in the moved folder
  // and be missing from the new one.
  std::ofstream(planted / "left by its maker") << "x";
  const auto before = SecurityOf(planted);
  // SecurityOf returns empty text on failure, so without this check two failed reads would later
  // compare as equal.
  ASSERT_FALSE(before.empty());
  const ServiceDataDirectoryResult recovered = PrepareServiceDataDirectoryAt(planted);
  EXPECT_TRUE(recovered.ok);
  ASSERT_FALSE(recovered.moved_aside.empty());
  EXPECT_EQ(recovered.moved_aside.parent_path(), base.path());
  EXPECT_TRUE(std::filesystem::exists(recovered.moved_aside / "left by its maker"));
  EXPECT_EQ(SecurityOf(recovered.moved_aside), before) << "moved aside as it was";
  EXPECT_TRUE(std::filesystem::is_empty(planted)) << "the service's own, new folder";
  const auto new_security = SecurityOf(planted);
  // Compares from the "D:" part onward, leaving out the owner that SDDL puts before it.
  EXPECT_EQ(new_security.substr(new_security.find(L"D:")),
            own_security.substr(own_security.find(L"D:")))
      << "with the service's protected access list";

  // Only the last folder is created, so a missing parent is a failure; an empty path is one too.
  EXPECT_FALSE(PrepareServiceDataDirectoryAt(base.path() / "missing" / "YunfanTun"));
  EXPECT_FALSE(PrepareServiceDataDirectoryAt({}));
}

}  // namespace
}  // namespace yunfan
