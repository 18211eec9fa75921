/*
 * Reads the device identifier from the secure store, or creates and stores one, as a single step
 * in a process-wide queue. Without the queue, two first calls could both find nothing and write
 * different identifiers.
 */
#include "core/device/installation_identity.h"

#include <qcoro/qcorotask.h>
#include <QUuid>

#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"
#include "core/utils/serial_queue.h"

namespace {

// Process-wide, as the identifier itself is.
SerialQueue& tail() {
  static SerialQueue _tail;
  return _tail;
}

}  // namespace

InstallationIdentity::InstallationIdentity(std::shared_ptr<SecureStore> store)
    : _store(std::move(store)) {}

QCoro::Task<QString> InstallationIdentity::readOrCreate() {
  return tail().run([store = _store]() -> QCoro::Task<QString> {
    const QString key = QString::fromLatin1(SecureStoreKeys::kDeviceId);
    const std::optional<QString> stored = co_await store->read(key);
    if (stored && !stored->isEmpty()) co_return *stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Write before returning: if this raises, no caller receives an unsaved identifier.
    co_await store->write(key, created);
    co_return created;
  });
}
