#include "engine/kernel/kernel_files.h"

namespace yunfan {

// Program Files grants changes to administrators and the system only.
RuntimeResult CheckKernelFiles(const std::filesystem::path& /*mihomo_path*/) {
  return RuntimeResult::Success();
}

// Every kernel's home is its own folder here.
RuntimeResult PrepareKernelHome(const std::filesystem::path& /*mihomo_path*/,
                                const std::filesystem::path& /*home*/) {
  return RuntimeResult::Success();
}

}  // namespace yunfan
