#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/updates/domain/desktop_app_release.h"
#include "features/updates/domain/installed_version.h"
#include "features/updates/domain/update_result.h"

class SecureStore;
struct ReleaseHosts;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// Whether the user asked for a check or the application made one on its own.
enum class UpdateCheckTrigger { automatic, manual };

// Compares the latest Windows release with the installed build, throttles automatic checks to
// one per 6 hours and withholds a release the user postponed less than a day ago. Emits
// `changed` when a check starts and when it ends; after dispose() it stays silent.
class UpdateController : public QObject {
  Q_OBJECT

 public:
  // The replaceable parts: each may raise; readDismissal gives the stored record's text.
  struct Collaborators {
    std::function<QCoro::Task<InstalledVersion>()> installed;
    std::function<QCoro::Task<DesktopAppRelease>()> fetchRelease;
    std::function<QCoro::Task<std::optional<QString>>()> readDismissal;
    std::function<QCoro::Task<void>(QString)> writeDismissal;
    std::function<QDateTime()> clock;

    // This program's version, the configured manifest and the dismissal record in `store`.
    static Collaborators standard(std::shared_ptr<SecureStore> store, ReleaseHosts hosts);
  };

  explicit UpdateController(Collaborators collaborators, QObject* parent = nullptr);
  ~UpdateController() override;

  // Runs one check; never raises. `skipped` while another check runs, after disposal, or for
  // an automatic check within 6 hours of the last one.
  QCoro::Task<UpdateResult> check(UpdateCheckTrigger trigger);

  // Postpones the latest fetched release for a day, in memory and in the store; a failed
  // store write is ignored. Never raises.
  QCoro::Task<void> dismiss();

  // Withholds the results of running checks and silences the controller for good.
  void dispose();

  const std::optional<DesktopAppRelease>& latestRelease() const { return _latestRelease; }
  bool isChecking() const { return _checking; }
  bool isDisposed() const { return _disposed; }

 signals:
  void changed();

 private:
  Collaborators _collaborators;
  std::optional<InstalledVersion> _installed;
  std::optional<DesktopAppRelease> _latestRelease;
  bool _checking = false;
  bool _disposed = false;
  std::optional<QDateTime> _lastCheck;
  std::optional<qint64> _dismissedCode;
  std::optional<QDateTime> _dismissedAt;
};
