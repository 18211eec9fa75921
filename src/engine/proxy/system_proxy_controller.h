#pragma once

#include <optional>
#include <string>

#include "engine/proxy/proxy_journal.h"
#include "engine/proxy/proxy_result.h"
#include "engine/proxy/proxy_snapshot.h"

namespace yunfan {

class JournalStorage;
class PlasmaProxySettings;
class UserProxySettings;

// Points the user's system proxy at the local listener and gives the user's own settings back
// afterwards, even after a crash: the user's values go to a journal before anything is changed,
// and whoever finds the journal later can finish the restore. Settings the user changed in the
// meantime are never overwritten. In a Plasma session KDE's settings are changed and given back
// beside the others, under the same journal and the same rules, each set on its own. Not
// thread-safe; callers serialise.
class SystemProxyController {
 public:
  // Reads nothing until an operation runs. No argument is owned; each must outlive this.
  // `plasma` may be null where there is no Plasma; a journal's KDE keys are then left alone.
  SystemProxyController(UserProxySettings& settings, JournalStorage& journal,
                        PlasmaProxySettings* plasma = nullptr);

  SystemProxyController(const SystemProxyController&) = delete;
  SystemProxyController& operator=(const SystemProxyController&) = delete;

  // Sends HTTP and HTTPS through 127.0.0.1:`port`, journal first. On failure the settings are
  // untouched or rolled back, except when the rollback itself failed (its result is returned).
  ProxyResult Apply(int port);

  // Puts the user's settings back if they are still what this program wrote, else leaves them,
  // and deletes the journal. Succeeds at once when there is nothing to restore; safe to repeat.
  // A journal that is not a record is set aside (kept as "<name>.invalid") and reported as
  // "proxy_journal_invalid" once. Once the user's settings are back, or the user changed them,
  // nothing is held any more, even if the journal could not be deleted.
  ProxyResult Restore();

  // Whether the user's settings are held to be put back: true from an Apply until a Restore
  // gave the settings back to the user. A failed Restore that holds nothing left nothing of
  // this program's in the settings.
  bool HoldsUserSettings() const { return saved_.has_value(); }

 private:
  ProxyResult CaptureUserSettings();
  ProxyResult SaveJournal(int port, const std::string& applied_server);
  ProxyResult SetInvalidJournalAside();
  ProxyResult LoadJournal();
  ProxyResult RestoreUserSettings();
  ProxyResult ApplyPlasma();
  ProxyResult RestorePlasma();
  bool ClearJournal();
  void NotifySettingsChanged();
  bool SettingsHoldOnlyOursAndTheUsers();
  void Forget();

  UserProxySettings& settings_;
  JournalStorage& journal_;
  PlasmaProxySettings* plasma_;
  std::optional<ProxySnapshot> saved_;
  std::string applied_server_;
  int port_ = kDefaultProxyPort;
  // True after writing the settings failed partway, until they are whole again.
  bool settings_mixed_ = false;
  // The user's settings are back (or theirs won) but the journal could not go: until the next
  // capture, restores here only retry the deletion, whatever the user sets meanwhile.
  bool journal_left_behind_ = false;
};

}  // namespace yunfan
