#pragma once

#include <QString>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The secure key-value store private to the user: short strings under fixed keys. Every
// operation raises SecureStoreError when the store fails.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // The value under `key`, or nothing when the key holds none.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;

  // Stores `value` under `key`, replacing what was there.
  virtual QCoro::Task<void> write(QString key, QString value) = 0;

  // Removes `key`; removing a key that holds nothing succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};
