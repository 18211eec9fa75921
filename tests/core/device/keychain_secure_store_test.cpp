/*
 * Exercises the keychain store through a cycle of write, read, overwrite and remove, and then
 * against a session bus address where nothing answers. Each step awaits its task before the next
 * begins, because its expectation depends on what the previous call left under the key.
 */
#include "core/device/keychain_secure_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/device/secure_store_error.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using KeychainSecureStoreTest = SecretServiceTest;

TEST_F(KeychainSecureStoreTest, ReadsWritesAndRemovesValues) {
  EXPECT_EQ(AwaitValue(keychain->read("auth_session_user")), std::nullopt);
  EXPECT_EQ(AwaitError(keychain->write("auth_session_user", "{\"email\":\"云帆@example.com\"}")),
            nullptr);
  EXPECT_EQ(AwaitValue(keychain->read("auth_session_user")),
            QStringLiteral("{\"email\":\"云帆@example.com\"}"));
  EXPECT_EQ(AwaitError(keychain->write("auth_session_user", "")), nullptr);
  // A stored empty string comes back as an optional that holds an empty QString, which is unequal
  // to nullopt, the result for a missing key.
  EXPECT_EQ(AwaitValue(keychain->read("auth_session_user")), QString());

  EXPECT_EQ(AwaitError(keychain->remove("auth_session_user")), nullptr);
  EXPECT_EQ(AwaitValue(keychain->read("auth_session_user")), std::nullopt);
  // Removing what is not there succeeds.
  EXPECT_EQ(AwaitError(keychain->remove("auth_session_user")), nullptr);
}

// Runs in a fresh process: D-Bus connections are cached per process, so an earlier test's
// private bus would otherwise still be in use.
TEST(KeychainSecureStore, AnUnreachableStoreIsAnErrorNotAPlaintextFallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process reports its verdict through its exit code: 0 only when the failed write
  // raised a SecureStoreError, 1 for another exception type.
  EXPECT_EXIT(
      {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/yunfan-test-bus");
        KeychainSecureStore store(QStringLiteral("yunfan-test-unreachable"));
        const auto failed = AwaitError(store.write("auth_session_tokens", "secret"));
        bool storeError = false;
        try {
          std::rethrow_exception(failed);
        } catch (const SecureStoreError&) {
          storeError = true;
        } catch (...) {
        }
        std::exit(storeError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace yunfan::testing
