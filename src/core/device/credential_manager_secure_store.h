#pragma once

#include <QString>
#include <string>

#include "core/device/secure_store.h"

// The secure store on the Windows Credential Manager: one generic credential per key, named
// service + "/" + key, kept for this user on this machine (never roaming). The value is stored
// as UTF-8. Failures raise SecureStoreError with the Windows error code and its message.
class CredentialManagerSecureStore final : public SecureStore {
 public:
  explicit CredentialManagerSecureStore(QString service);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  std::wstring _targetName(const QString& key) const;

  QString _service;
};
