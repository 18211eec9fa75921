/*
 * Restores the user's proxy from the journal and removes the kernel configuration kept beside it.
 */
#include "desktop/process/proxy_recovery.h"

#include <system_error>

#include "engine/config/mihomo_config_writer.h"
#include "engine/platform/file_journal_storage.h"
#include "engine/platform/plasma_proxy_settings.h"
#include "engine/platform/user_proxy_settings.h"
#include "engine/proxy/proxy_journal_path.h"
#include "engine/proxy/system_proxy_controller.h"

namespace yunfan {

bool RestoreUserProxy() {
  const auto settings = CreateUserProxySettings();
  const auto plasma = CreatePlasmaProxySettings();
  FileJournalStorage journal(ProxyJournalPath());
  // The controller receives a raw pointer from `plasma`; being declared last, it is destroyed
  // before the objects it was given.
  SystemProxyController controller(*settings, journal, plasma.get());
  return controller.Restore().ok;
}

void DeleteLeftOverKernelConfig() {
  // The configuration lives beside the journal; without a per-user data folder there is none.
  const auto journal = ProxyJournalPath();
  // With an empty path, the removal below would target a file of that name in the working
  // directory.
  if (journal.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(journal.parent_path() / kMihomoConfigFileName, ignored);
}

}  // namespace yunfan
