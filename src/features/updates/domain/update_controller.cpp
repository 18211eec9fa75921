/*
 * A check is a coroutine with up to three waits: the installed version, the stored dismissal and
 * the release fetch. The version and a usable dismissal are kept in members, so later checks go
 * straight to the fetch. After each wait the code makes sure the controller still exists before it
 * touches a member. dismiss() works on the release the last successful fetch left behind, and the
 * code and time it sets are what the next automatic check compares.
 */
#include "features/updates/domain/update_controller.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"
#include "core/errors/format_exception.h"
#include "core/network/json_text.h"
#include "core/utils/iso_date_time.h"
#include "features/updates/data/release_hosts.h"
#include "features/updates/data/release_manifest.h"

namespace {

using namespace std::chrono_literals;

// Plain millisecond counts, 21,600,000 here and 86,400,000 below, because QDateTime::msecsTo
// returns a plain integer.
constexpr auto kThrottle = std::chrono::milliseconds(6h).count();
constexpr auto kDismissalPeriod = std::chrono::milliseconds(24h).count();

const QString kDismissalKey = QString::fromLatin1(SecureStoreKeys::kUpdateDismissal);

// Local time without a zone offset, as the record has always been written.
QString localIsoText(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

struct Dismissal {
  qint64 code;
  std::optional<QDateTime> at;
};

// The stored record counts only as a JSON object with an integer "code".
std::optional<Dismissal> readDismissalRecord(const QString& text) {
  nlohmann::json record;
  try {
    record = parseJsonText(text);
  } catch (const FormatException&) {
    return std::nullopt;
  }
  if (!record.is_object()) return std::nullopt;
  const auto code = record.find("code");
  if (code == record.end() || !code->is_number_integer()) return std::nullopt;
  // The JSON library also counts unsigned values as integers. Without this test
  // 9223372036854775808 would turn negative when read as qint64.
  if (code->is_number_unsigned() &&
      code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  Dismissal dismissal{code->get<qint64>(), std::nullopt};
  // A missing or non-text time still leaves a usable code, but check() withholds nothing without a
  // time.
  const auto at = record.find("at");
  if (at != record.end() && at->is_string()) {
    dismissal.at = parseIsoDateTime(QString::fromStdString(at->get_ref<const std::string&>()));
  }
  return dismissal;
}

}  // namespace

UpdateController::Collaborators UpdateController::Collaborators::standard(
    std::shared_ptr<SecureStore> store, ReleaseHosts hosts) {
  // The lambdas hold their own reference to the store, which keeps it alive as long as the
  // collaborators. The version is read inside a coroutine, so a failure surfaces where the task is
  // awaited.
  return Collaborators{
      .installed = []() -> QCoro::Task<InstalledVersion> { co_return InstalledVersion::current(); },
      .fetchRelease = [hosts] { return fetchWindowsRelease(hosts); },
      .readDismissal = [store] { return store->read(kDismissalKey); },
      .writeDismissal = [store](QString record) { return store->write(kDismissalKey, record); },
      .clock = [] { return QDateTime::currentDateTime(); },
  };
}

UpdateController::UpdateController(Collaborators collaborators, QObject* parent)
    : QObject(parent), _collaborators(std::move(collaborators)) {}

UpdateController::~UpdateController() = default;

QCoro::Task<UpdateResult> UpdateController::check(UpdateCheckTrigger trigger) {
  const bool manual = trigger == UpdateCheckTrigger::manual;
  // Read once, so the throttle and the dismissal's age are measured from the start of the check,
  // however long the waits take.
  const QDateTime now = _collaborators.clock();
  if (_disposed || _checking) co_return UpdateResult::skipped;
  // With a check 5 hours ago, 18,000,000 is below 21,600,000 and an automatic check is skipped.
  // Manual and failed checks also set the time and so hold back automatic ones.
  if (!manual && _lastCheck && _lastCheck->msecsTo(now) < kThrottle) {
    co_return UpdateResult::skipped;
  }

  // The controller may be destroyed by a listener or during any wait, or disposed; neither may
  // see a result.
  QPointer<UpdateController> self(this);
  _checking = true;
  _lastCheck = now;
  emit changed();
  // Listeners run inside the emit and may have deleted the controller.
  if (!self) co_return UpdateResult::skipped;
  const auto withheld = [&self] { return !self || self->_disposed; };
  // Uses members directly, so it may be called only once withheld() has returned false. The flag
  // is cleared before the signal so that listeners see the check as ended.
  const auto finish = [this](UpdateResult result) {
    _checking = false;
    emit changed();
    return result;
  };

  try {
    if (!_installed) {
      InstalledVersion installed = co_await _collaborators.installed();
      if (withheld()) {
        if (self) _checking = false;
        co_return UpdateResult::skipped;
      }
      _installed = std::move(installed);
    }
  } catch (...) {
    if (withheld()) {
      if (self) _checking = false;
      co_return UpdateResult::skipped;
    }
    co_return finish(UpdateResult::failed);
  }

  if (!_dismissedCode) {
    std::optional<QString> record;
    try {
      record = co_await _collaborators.readDismissal();
    } catch (...) {
      // An unreadable record only means no release is postponed.
    }
    // Disposal alone does not stop the check here; it is caught after the fetch.
    if (!self) co_return UpdateResult::skipped;
    if (record) {
      if (const std::optional<Dismissal> dismissal = readDismissalRecord(*record)) {
        _dismissedCode = dismissal->code;
        _dismissedAt = dismissal->at;
      }
    }
  }

  std::optional<DesktopAppRelease> release;
  try {
    release = co_await _collaborators.fetchRelease();
  } catch (...) {
  }
  if (withheld()) {
    if (self) _checking = false;
    co_return UpdateResult::skipped;
  }
  if (!release) co_return finish(UpdateResult::failed);
  // Kept even when it is not newer, and left unchanged by a failed fetch.
  _latestRelease = release;

  if (!release->isNewerThan(_installed->buildNumber)) co_return finish(UpdateResult::current);
  // If release 42 was postponed 20 hours ago, an automatic check withholds it, while release 43 or
  // a manual check gets through.
  if (!manual && _dismissedCode == release->versionCode() && _dismissedAt &&
      _dismissedAt->msecsTo(now) < kDismissalPeriod) {
    co_return finish(UpdateResult::skipped);
  }
  co_return finish(UpdateResult::available);
}

QCoro::Task<void> UpdateController::dismiss() {
  if (_disposed || !_latestRelease) co_return;
  const QDateTime now = _collaborators.clock();
  // Memory is updated before the wait, so a check that runs during the store write already sees
  // the postponement.
  _dismissedCode = _latestRelease->versionCode();
  _dismissedAt = now;
  nlohmann::ordered_json record;
  record["code"] = *_dismissedCode;
  record["at"] = localIsoText(now).toStdString();
  try {
    co_await _collaborators.writeDismissal(QString::fromStdString(record.dump()));
  } catch (...) {
    // The postponement then lasts only for this run of the program.
  }
}

// Only sets the flag. A running check notices it after a wait, clears its own checking flag and
// ends without a signal.
void UpdateController::dispose() {
  _disposed = true;
}
