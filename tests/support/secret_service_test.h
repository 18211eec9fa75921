#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/device/keychain_secure_store.h"
#include "support/private_secret_service.h"

namespace yunfan::testing {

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

// A test fixture on the real secure store, with a keychain service name of each test's own so
// tests never see each other's entries.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LazySecretServiceEnvironment::Get().error().toStdString(), "");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    keychain = std::make_shared<KeychainSecureStore>(
        QStringLiteral("yunfan-test-%1-%2")
            .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name())));
  }

  std::shared_ptr<KeychainSecureStore> keychain;
};

}  // namespace yunfan::testing
