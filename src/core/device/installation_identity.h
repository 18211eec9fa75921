#pragma once

#include <QString>
#include <memory>

class SecureStore;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// This installation's device identifier: a random version-4 UUID in canonical lower-case form,
// created on first use and kept in the secure store under "vpn_device_id".
class InstallationIdentity {
 public:
  explicit InstallationIdentity(std::shared_ptr<SecureStore> store);

  // The stored identifier, or a new one after it has been written. Calls run one at a time
  // across the process, so concurrent first calls get the same value. Raises what the store
  // raises; nothing is cached, so a later call tries again.
  QCoro::Task<QString> readOrCreate();

 private:
  std::shared_ptr<SecureStore> _store;
};
