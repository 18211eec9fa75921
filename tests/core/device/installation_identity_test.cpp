/*
 * Checks how an installation gets its identifier: readOrCreate returns the value stored under
 * vpn_device_id, and where that is missing or empty it makes a lower-case version 4 UUID and
 * stores it. The fixture tests run on the keychain that SecretServiceTest supplies, and a second
 * InstallationIdentity on that same keychain shows what persisted rather than what one object
 * remembers. The two plain tests use FailingSecureStore instead, whose switches make reads or
 * writes fail on demand.
 */
#include "core/device/installation_identity.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/device/secure_store_error.h"
#include "support/failing_secure_store.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

// The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
// variant. The anchors rule out surrounding braces, and upper-case digits do not match.
const QRegularExpression kCanonicalV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

using InstallationIdentityTest = SecretServiceTest;

TEST_F(InstallationIdentityTest, CreatesACanonicalIdentifierOnceAndKeepsIt) {
  InstallationIdentity identity(keychain);
  const QString first = AwaitValue(identity.readOrCreate());
  EXPECT_TRUE(kCanonicalV4.match(first).hasMatch()) << first.toStdString();
  EXPECT_EQ(AwaitValue(keychain->read("vpn_device_id")), first);
  EXPECT_EQ(AwaitValue(InstallationIdentity(keychain).readOrCreate()), first);
}

TEST_F(InstallationIdentityTest, ReplacesAStoredEmptyIdentifier) {
  ASSERT_TRUE(AwaitWithin(keychain->write("vpn_device_id", "")));
  const QString created = AwaitValue(InstallationIdentity(keychain).readOrCreate());
  EXPECT_TRUE(kCanonicalV4.match(created).hasMatch());
  EXPECT_EQ(AwaitValue(keychain->read("vpn_device_id")), created);
}

TEST_F(InstallationIdentityTest, ConcurrentFirstCallsAgreeOnOneIdentifier) {
  InstallationIdentity identity(keychain);
  auto first = identity.readOrCreate();
  // Both tasks are created before either is awaited, and through two objects, so the agreement
  // cannot come from a value cached in one of them.
  auto second = InstallationIdentity(keychain).readOrCreate();
  const QString one = AwaitValue(std::move(first));
  EXPECT_EQ(AwaitValue(std::move(second)), one);
  EXPECT_EQ(AwaitValue(keychain->read("vpn_device_id")), one);
}

TEST(InstallationIdentity, AFailedWriteRaisesAndALaterCallTriesAgain) {
  auto store = std::make_shared<FailingSecureStore>();
  InstallationIdentity identity(store);
  store->failWrites = true;
  const auto failed = AwaitError(
      [](InstallationIdentity& id) -> QCoro::Task<void> { co_await id.readOrCreate(); }(identity));
  EXPECT_THROW(std::rethrow_exception(failed), SecureStoreError);
  EXPECT_TRUE(store->values.isEmpty());

  // The failure did not block the queue, and nothing was cached.
  store->failWrites = false;
  const QString created = AwaitValue(identity.readOrCreate());
  EXPECT_EQ(store->values.value("vpn_device_id"), created);
}

TEST(InstallationIdentity, AFailedReadRaises) {
  auto store = std::make_shared<FailingSecureStore>();
  store->failReads = true;
  InstallationIdentity identity(store);
  const auto failed = AwaitError(
      [](InstallationIdentity& id) -> QCoro::Task<void> { co_await id.readOrCreate(); }(identity));
  EXPECT_THROW(std::rethrow_exception(failed), SecureStoreError);
}

}  // namespace
}  // namespace yunfan::testing
