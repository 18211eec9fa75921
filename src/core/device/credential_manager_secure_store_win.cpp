/*
 * Stores each secret as one generic credential in the Windows Credential Manager, filed under a
 * target name built from the service and the key. Reading, writing and removing build that name
 * the same way, so they meet on the same entry. Windows failures become a SecureStoreError
 * carrying the system's code and text, except a missing entry, which counts as an ordinary
 * outcome. The coroutines await nothing, so the Windows calls run to their end on the calling
 * thread.
 */
#include "core/device/credential_manager_secure_store.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <memory>

#include "core/device/platform_secure_store.h"
#include "core/device/secure_store_error.h"

namespace {

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};
using UniqueCredential = std::unique_ptr<CREDENTIALW, CredentialFree>;

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { ::LocalFree(text); }
};

// The last Windows error as a store error, with the system's text for it when there is one.
SecureStoreError lastStoreError() {
  // Read the code first: FormatMessageW may overwrite the thread's last error.
  const DWORD code = ::GetLastError();
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER hands over memory that LocalFree must release. If the call
  // fails, buffer stays null, the deleter does not run and the empty text becomes nullopt.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  const QString message = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
  return SecureStoreError(static_cast<int>(code),
                          message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

}  // namespace

std::shared_ptr<SecureStore> createPlatformSecureStore(QString service) {
  return std::make_shared<CredentialManagerSecureStore>(std::move(service));
}

CredentialManagerSecureStore::CredentialManagerSecureStore(QString service)
    : _service(std::move(service)) {}

std::wstring CredentialManagerSecureStore::_targetName(const QString& key) const {
  // Service "yunfan" and key "vpn_device_id" give "yunfan/vpn_device_id". Changing this form would
  // leave existing entries unreachable.
  return (_service + QLatin1Char('/') + key).toStdWString();
}

QCoro::Task<std::optional<QString>> CredentialManagerSecureStore::read(QString key) {
  const std::wstring target = _targetName(key);
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    if (::GetLastError() == ERROR_NOT_FOUND) co_return std::nullopt;
    throw lastStoreError();
  }
  // Owns the block CredReadW allocated. The blob has no terminator, so its byte count sets the
  // length; a zero-length blob yields an empty string, not nullopt.
  const UniqueCredential credential(raw);
  co_return QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                              static_cast<qsizetype>(credential->CredentialBlobSize));
}

QCoro::Task<void> CredentialManagerSecureStore::write(QString key, QString value) {
  const std::wstring target = _targetName(key);
  QByteArray bytes = value.toUtf8();
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  // The structure only points into target and bytes, so both must outlive CredWriteW.
  credential.TargetName = const_cast<wchar_t*>(target.c_str());
  credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  credential.CredentialBlob = reinterpret_cast<BYTE*>(bytes.data());
  // This user on this machine only: session tokens must not roam to other computers.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = ::CredWriteW(&credential, 0);
  // The secret leaves no copy behind in this process's memory.
  ::SecureZeroMemory(bytes.data(), static_cast<SIZE_T>(bytes.size()));
  if (!written) throw lastStoreError();
  co_return;
}

QCoro::Task<void> CredentialManagerSecureStore::remove(QString key) {
  const std::wstring target = _targetName(key);
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) co_return;
  if (::GetLastError() == ERROR_NOT_FOUND) co_return;
  throw lastStoreError();
}
