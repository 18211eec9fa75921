/*
 * Deletes the stored credentials whose target name begins with the service name and a slash, so
 * that tests start without leftovers.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include "support/secret_service_test.h"

namespace yunfan::testing {

void PrepareSecureStore(const QString& service) {
  const std::wstring filter = (service + QStringLiteral("/*")).toStdWString();
  DWORD count = 0;
  CREDENTIALW** found = nullptr;
  // The call also fails when nothing matches; then there is nothing to delete or free.
  if (!::CredEnumerateW(filter.c_str(), 0, &count, &found)) return;
  for (DWORD i = 0; i < count; ++i) ::CredDeleteW(found[i]->TargetName, found[i]->Type, 0);
  ::CredFree(found);
}

}  // namespace yunfan::testing
