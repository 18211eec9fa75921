#pragma once

#include <filesystem>

#include "engine/runtime_result.h"

namespace yunfan {

// For an engine that runs as root: success when only root can change the kernel, its two geo
// databases and every folder on their way (Linux: root-owned, not group- or other-writable, no
// symbolic links); otherwise "mihomo_untrusted" naming the first file at fault. Windows relies on
// the install folder's access list and always succeeds.
RuntimeResult CheckKernelFiles(const std::filesystem::path& mihomo_path);

// Gives a kernel whose home is not its own folder what it reads there: `home` is made (for this
// account only) and gets copies of the two geo databases beside `mihomo_path`, refreshed when
// they differ in size or time. Nothing to do when `home` is the kernel's folder. Fails with
// "mihomo_home_unavailable".
RuntimeResult PrepareKernelHome(const std::filesystem::path& mihomo_path,
                                const std::filesystem::path& home);

}  // namespace yunfan
