#pragma once

#include <QString>
#include <memory>

class SecureStore;

// The user's secure store on this platform under `service`: the Secret Service (QtKeychain) on
// Linux, the Credential Manager on Windows.
std::shared_ptr<SecureStore> createPlatformSecureStore(QString service = QStringLiteral("yunfan"));
