/*
 * Keeps one trimmed region code under a single secure store key; both directions trim and absorb
 * whatever the store throws, so a caller sees a code or nothing.
 */
#include "features/countries/data/region_preference_store.h"

#include <qcoro/qcorotask.h>

#include "core/device/secure_store.h"
#include "core/device/secure_store_keys.h"

namespace {

const QString kSelectedRegionKey = QString::fromLatin1(SecureStoreKeys::kSelectedRegionCode);

}  // namespace

RegionPreferenceStore::RegionPreferenceStore(std::shared_ptr<SecureStore> store)
    : _store(std::move(store)) {}

QCoro::Task<std::optional<QString>> RegionPreferenceStore::readSelectedRegion() {
  std::optional<QString> stored;
  try {
    stored = co_await _store->read(kSelectedRegionKey);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!stored) co_return std::nullopt;
  // Trimmed here as well as on writing, so a stored " HK " still comes back as "HK" and a stored
  // run of blanks counts as nothing.
  QString code = stored->trimmed();
  if (code.isEmpty()) co_return std::nullopt;
  co_return code;
}

QCoro::Task<void> RegionPreferenceStore::writeSelectedRegion(QString code) {
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) co_return;
  try {
    co_await _store->write(kSelectedRegionKey, trimmed);
  } catch (...) {
  }
}
