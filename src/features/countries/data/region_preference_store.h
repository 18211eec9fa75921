#pragma once

#include <QString>
#include <memory>
#include <optional>

class SecureStore;
namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// The user's preferred region code, kept trimmed and never empty in the secure store. Store
// failures are never reported: a failed read reads as nothing, a failed write keeps the old
// value.
class RegionPreferenceStore {
 public:
  explicit RegionPreferenceStore(std::shared_ptr<SecureStore> store);

  // The stored code trimmed, or nothing when none is stored, it is blank or the store fails.
  QCoro::Task<std::optional<QString>> readSelectedRegion();

  // Stores `code` trimmed; a blank code writes nothing. Always completes normally.
  QCoro::Task<void> writeSelectedRegion(QString code);

 private:
  std::shared_ptr<SecureStore> _store;
};
