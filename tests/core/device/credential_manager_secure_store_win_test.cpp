// The Credential Manager store against the real Credential Manager of the Wine prefix.

#include "core/device/credential_manager_secure_store.h"

#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include <gtest/gtest.h>

#include <QString>

#include "core/device/platform_secure_store.h"
#include "core/device/secure_store_error.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

const QString kService = QStringLiteral("yunfan-store-test");

class CredentialManagerSecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { AwaitError(store_.remove(QStringLiteral("auth_session_user"))); }
  void TearDown() override { AwaitError(store_.remove(QStringLiteral("auth_session_user"))); }

  CredentialManagerSecureStore store_{kService};
};

TEST_F(CredentialManagerSecureStoreTest, ReadsWritesAndRemovesValues) {
  const QString key = QStringLiteral("auth_session_user");
  const QString value = QStringLiteral("{\"email\":\"云帆@example.com\"}");
  EXPECT_EQ(AwaitValue(store_.read(key)), std::nullopt);

  EXPECT_EQ(AwaitError(store_.write(key, value)), nullptr);
  EXPECT_EQ(AwaitValue(store_.read(key)), value);
  // Replacing a value, also with an empty one, which is a value and not a missing key.
  EXPECT_EQ(AwaitError(store_.write(key, QString())), nullptr);
  EXPECT_EQ(AwaitValue(store_.read(key)), QString());

  EXPECT_EQ(AwaitError(store_.remove(key)), nullptr);
  EXPECT_EQ(AwaitValue(store_.read(key)), std::nullopt);
  // Removing what is not there succeeds.
  EXPECT_EQ(AwaitError(store_.remove(key)), nullptr);
}

TEST_F(CredentialManagerSecureStoreTest, KeepsOneGenericCredentialPerKeyForThisMachineOnly) {
  ASSERT_EQ(AwaitError(store_.write(QStringLiteral("auth_session_user"), QStringLiteral("v"))),
            nullptr);
  CREDENTIALW* raw = nullptr;
  ASSERT_TRUE(::CredReadW(L"yunfan-store-test/auth_session_user", CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(raw->CredentialBlobSize, 1u);
  ::CredFree(raw);
}

TEST_F(CredentialManagerSecureStoreTest, KeysOfAnotherServiceAreSeparate) {
  const auto other = createPlatformSecureStore(QStringLiteral("yunfan-store-test-other"));
  ASSERT_EQ(AwaitError(store_.write(QStringLiteral("auth_session_user"), QStringLiteral("mine"))),
            nullptr);
  EXPECT_EQ(AwaitValue(other->read(QStringLiteral("auth_session_user"))), std::nullopt);
}

TEST_F(CredentialManagerSecureStoreTest, AFailedWriteIsAStoreErrorWithTheWindowsCode) {
  // A name longer than any the Credential Manager accepts (Wine's, which keeps credentials in
  // the registry, refuses it too, while it takes a value of any size).
  const QString tooLong(CRED_MAX_GENERIC_TARGET_NAME_LENGTH + 1, QLatin1Char('k'));
  const std::exception_ptr failed = AwaitError(store_.write(tooLong, QStringLiteral("value")));
  ASSERT_NE(failed, nullptr);
  try {
    std::rethrow_exception(failed);
  } catch (const SecureStoreError& error) {
    EXPECT_NE(error.code(), 0);
  } catch (...) {
    ADD_FAILURE() << "not a SecureStoreError";
  }
}

}  // namespace
}  // namespace yunfan::testing
