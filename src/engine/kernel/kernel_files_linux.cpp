/*
 * Checks and provides the files the kernel reads on Linux. The check looks at the executable and
 * then at each database beside it, and stops at the first path that fails. The preparation makes
 * the home folder, then copies over each database that is missing there or looks different.
 */
#include "engine/kernel/kernel_files.h"

#include <system_error>

#include "engine/kernel/supervision_rules.h"
#include "engine/platform/private_directory_linux.h"
#include "engine/platform/system_owned_file_linux.h"

namespace yunfan {
namespace {

constexpr const char* kGeoFiles[] = {"geoip.dat", "geosite.dat"};

// Compares size and modification time, never the contents. An error on either file, such as a copy
// that does not exist yet, counts as a difference and so leads to a new copy.
bool SameFile(const std::filesystem::path& source, const std::filesystem::path& copy) {
  std::error_code error;
  const auto source_size = std::filesystem::file_size(source, error);
  if (error) return false;
  const auto copy_size = std::filesystem::file_size(copy, error);
  if (error || copy_size != source_size) return false;
  const auto source_time = std::filesystem::last_write_time(source, error);
  if (error) return false;
  const auto copy_time = std::filesystem::last_write_time(copy, error);
  return !error && copy_time == source_time;
}

// Copies beside the target and moves it over, so the kernel never reads half a database.
bool CopyInto(const std::filesystem::path& source, const std::filesystem::path& target) {
  const auto temporary = std::filesystem::path(target.native() + ".tmp");
  std::error_code error;
  // copy_file refuses to overwrite by default, so a temporary file left by an interrupted copy
  // would block this one.
  std::filesystem::remove(temporary, error);
  std::filesystem::copy_file(source, temporary, error);
  if (!error) {
    // Gives the copy the time of its source. SameFile compares these times, so without this step
    // the next preparation would copy an unchanged database again.
    std::filesystem::last_write_time(temporary, std::filesystem::last_write_time(source), error);
  }
  if (!error) std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

RuntimeResult CheckKernelFiles(const std::filesystem::path& mihomo_path) {
  const auto folder = mihomo_path.parent_path();
  if (const auto at_fault = FirstUnprotectedComponent(mihomo_path)) {
    return MihomoUntrusted(*at_fault);
  }
  for (const char* name : kGeoFiles) {
    if (const auto at_fault = FirstUnprotectedComponent(folder / name)) {
      return MihomoUntrusted(*at_fault);
    }
  }
  return RuntimeResult::Success();
}

RuntimeResult PrepareKernelHome(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& home) {
  const auto folder = mihomo_path.parent_path();
  // An empty home stands for the kernel's own folder, where the databases already lie.
  if (home.empty() || home == folder) return RuntimeResult::Success();
  bool prepared = MakePrivateDirectory(home);
  for (const char* name : kGeoFiles) {
    if (!prepared) break;
    prepared = SameFile(folder / name, home / name) || CopyInto(folder / name, home / name);
  }
  if (prepared) return RuntimeResult::Success();
  return RuntimeResult::Failure("mihomo_home_unavailable",
                                "Unable to prepare the Mihomo home folder " + home.string() + ".");
}

}  // namespace yunfan
