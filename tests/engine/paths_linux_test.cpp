/*
 * Checks where the Linux build keeps its runtime files, which kernel it runs, and how it prepares
 * the service's data folder. Path tests change environment variables through a scoped helper and
 * build small trees in temporary directories. The service folder test runs as one chain in which
 * each step starts from the owner and mode left by the step before, so its order must be kept.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "engine/paths/platform_paths.h"
#include "engine/paths/runtime_paths.h"
#include "support/runtime_result_printer.h"
#include "support/scoped_environment_linux.h"
#include "support/temporary_directory.h"

namespace yunfan {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Creates missing parent folders first. Without the flag the file gets no execute permission,
// which the kernel search depends on.
void Touch(const std::filesystem::path& path, bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(RuntimePaths, FollowTheUsersDataFolder) {
  TemporaryDirectory home;
  ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", home.path() / "data");
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kDesktop),
            home.path() / "data" / "Yunfan" / "runtime");

  environment.Unset("XDG_DATA_HOME");
  environment.Set("HOME", home.path());
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kDesktop),
            home.path() / ".local" / "share" / "Yunfan" / "runtime");

  // With neither variable set, the program's own folder is the last resort. The service path below
  // is fixed and uses neither variable.
  environment.Unset("HOME");
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kDesktop),
            ProgramDirectory() / "Yunfan" / "runtime");
  EXPECT_EQ(ResolveRuntimeDirectory(EngineMode::kService), "/var/lib/yunfan-tun/runtime");
}

TEST(RuntimePaths, PrefersTheUsersKernelThenTheSearchPath) {
  TemporaryDirectory home;
  ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", home.path());
  environment.Set("PATH", "relative/bin:" + (home.path() / "plain").string() + ":" +
                              (home.path() / "tools").string());
  // Nothing has been created yet, and the result is an empty path, not an error.
  EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), "");

  Touch(home.path() / "plain" / "mihomo");  // not executable: skipped
  Touch(home.path() / "tools" / "mihomo", /*executable=*/true);
  EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), home.path() / "tools" / "mihomo");

  // Wins although it is not executable: that check skips entries on the search path but does not
  // apply to the per-user kernel.
  Touch(home.path() / "Yunfan" / "bin" / "mihomo");
  EXPECT_EQ(LocateMihomo(EngineMode::kDesktop), home.path() / "Yunfan" / "bin" / "mihomo");
}

TEST(RuntimePaths, RequiresBothGeoDatabases) {
  TemporaryDirectory home;
  const auto mihomo = home.path() / "mihomo";
  // The same failure is expected whether one database or both are absent.
  const auto missing = RuntimeResult::Failure("mihomo_geo_missing",
                                              "Mihomo geoip.dat and geosite.dat are required.");
  EXPECT_EQ(CheckGeoData(mihomo), missing);
  Touch(home.path() / "geoip.dat");
  EXPECT_EQ(CheckGeoData(mihomo), missing);
  std::filesystem::create_directory(home.path() / "geosite.dat");  // a directory counts
  EXPECT_EQ(CheckGeoData(mihomo), RuntimeResult::Success());
}

TEST(ServiceDataDirectory, CreatesItPrivateAndRefusesPlantedOnes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the folder";
  TemporaryDirectory base;
  const auto folder = base.path() / "yunfan-tun";
  // Uses lstat so that a link would be examined itself, not its target, and masks off the file
  // type bits to leave just the permissions.
  auto mode = [](const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
  };

  ASSERT_TRUE(PrepareServiceDataDirectoryAt(folder));
  EXPECT_EQ(mode(folder), 0700u);

  std::filesystem::permissions(folder, std::filesystem::perms::all);
  ASSERT_TRUE(PrepareServiceDataDirectoryAt(folder));
  EXPECT_EQ(mode(folder), 0700u) << "an existing folder is locked down again";

  // The target is a real directory, yet a link in place of the runtime folder is refused. It is
  // removed again so that the next refusal has a different cause.
  std::filesystem::create_directory_symlink(base.path(), folder / "runtime");
  EXPECT_FALSE(PrepareServiceDataDirectoryAt(folder));
  std::filesystem::remove(folder / "runtime");

  // A runtime folder planted while the outer one was open is refused, however it looks.
  std::filesystem::create_directory(folder / "runtime");
  // Ownership alone decides here: owned by user 1000 the folder is refused, while back under root
  // it is accepted even with mode 0777 and tightened to 0700.
  ASSERT_EQ(::chown((folder / "runtime").c_str(), 1000, 1000), 0);
  EXPECT_FALSE(PrepareServiceDataDirectoryAt(folder));
  ASSERT_EQ(::chown((folder / "runtime").c_str(), 0, 0), 0);
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::all);
  ASSERT_TRUE(PrepareServiceDataDirectoryAt(folder));
  EXPECT_EQ(mode(folder / "runtime"), 0700u) << "root's own runtime folder is locked down";

  // The outer folder's owner is checked in the same way as the inner one's.
  ASSERT_EQ(::chown(folder.c_str(), 1000, 1000), 0);
  EXPECT_FALSE(PrepareServiceDataDirectoryAt(folder));

  const auto link = base.path() / "link";
  std::filesystem::create_directory_symlink(base.path(), link);
  EXPECT_FALSE(PrepareServiceDataDirectoryAt(link));
}

}  // namespace
}  // namespace yunfan
