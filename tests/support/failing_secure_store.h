#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/device/secure_store.h"
#include "core/device/secure_store_error.h"

namespace yunfan::testing {

// An in-memory secure store whose operations can be made to fail, for the store-error paths
// that the real Secret Service cannot produce on demand.
class FailingSecureStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (failReads) throw SecureStoreError(5, QStringLiteral("read refused"));
    if (!values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    if (failWrites || failingWriteKeys.contains(key)) {
      throw SecureStoreError(5, QStringLiteral("write refused"));
    }
    values.insert(key, value);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    if (failRemoves) throw SecureStoreError(5, QStringLiteral("remove refused"));
    values.remove(key);
    co_return;
  }

  QMap<QString, QString> values;
  bool failReads = false;
  bool failWrites = false;
  QStringList failingWriteKeys;
  bool failRemoves = false;
};

}  // namespace yunfan::testing
