#pragma once

#include <gtest/gtest.h>

#include <memory>

#ifdef _WIN32
#include "core/device/credential_manager_secure_store.h"
#else
#include "core/device/keychain_secure_store.h"
#include "support/private_secret_service.h"
#endif

namespace yunfan::testing {

#ifdef _WIN32
// Windows' store is the user's Credential Manager, which outlives a test run in the prefix.
using PlatformSecureStore = CredentialManagerSecureStore;
// Deletes what an earlier run left under `service`.
void PrepareSecureStore(const QString& service);
#else
using PlatformSecureStore = KeychainSecureStore;

// One private Secret Service per test process, started by the first test that needs it and
// stopped after the last test. D-Bus connections are cached per process, so a service that
// went away mid-run would leave later tests talking to a dead bus.
class LazySecretServiceEnvironment : public ::testing::Environment {
 public:
  static PrivateSecretService& Get() {
    if (!service()) service() = std::make_unique<PrivateSecretService>();
    return *service();
  }
  void TearDown() override { service().reset(); }

 private:
  static std::unique_ptr<PrivateSecretService>& service() {
    static std::unique_ptr<PrivateSecretService> instance;
    return instance;
  }
};

inline ::testing::Environment* const kLazySecretServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new LazySecretServiceEnvironment);

inline void PrepareSecureStore(const QString&) {
  ASSERT_EQ(LazySecretServiceEnvironment::Get().error().toStdString(), "");
}
#endif

// A test fixture on the platform's real secure store (a private Secret Service on Linux), with
// a service name of each test's own so tests never see each other's entries.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString service =
        QStringLiteral("yunfan-test-%1-%2")
            .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    ASSERT_NO_FATAL_FAILURE(PrepareSecureStore(service));
    keychain = std::make_shared<PlatformSecureStore>(service);
  }

  std::shared_ptr<PlatformSecureStore> keychain;
};

}  // namespace yunfan::testing
