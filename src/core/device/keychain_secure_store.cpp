#include "core/device/keychain_secure_store.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qt6keychain/keychain.h>
#include <chrono>
#include <memory>

#include "core/device/platform_secure_store.h"
#include "core/device/secure_store_error.h"

namespace {

// Long enough for the user to answer a keyring unlock prompt, short enough not to hang forever
// on a wedged Secret Service.
constexpr std::chrono::milliseconds kJobTimeout = std::chrono::seconds(60);
constexpr int kTimedOutCode = -1;

struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, DeleteLater> makeJob(const QString& service, const QString& key) {
  std::unique_ptr<JobType, DeleteLater> job(new JobType(service));
  job->setAutoDelete(false);
  // Secrets stay in the platform store; there is no unencrypted file to fall back on.
  job->setInsecureFallback(false);
  job->setKey(key);
  return job;
}

// Runs the job and waits (bounded) for it to finish; the job's own error is left to the caller.
QCoro::Task<void> runJob(QKeychain::Job* job) {
  // Listen before starting: a job may finish inside start() when the bus is unreachable.
  auto finished = qCoro(job, &QKeychain::Job::finished, kJobTimeout);
  job->start();
  if (!co_await std::move(finished)) {
    throw SecureStoreError(kTimedOutCode, QStringLiteral("The secure store did not answer."));
  }
}

SecureStoreError storeError(const QKeychain::Job& job) {
  const QString message = job.errorString();
  return SecureStoreError(job.error(),
                          message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

}  // namespace

std::shared_ptr<SecureStore> createPlatformSecureStore(QString service) {
  return std::make_shared<KeychainSecureStore>(std::move(service));
}

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
  co_await runJob(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throw storeError(*job);
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
  job->setTextData(value);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError) throw storeError(*job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
  co_await runJob(job.get());
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    throw storeError(*job);
  }
}
