#pragma once

#include <QString>

#include "core/device/secure_store.h"

// The secure store on QtKeychain (the Secret Service), used on Linux; Windows uses the
// Credential Manager directly. Never falls back to a plaintext file; a store that cannot be reached
// is an error.
class KeychainSecureStore final : public SecureStore {
 public:
  static constexpr char kDefaultService[] = "yunfan";

  explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString _service;
};
