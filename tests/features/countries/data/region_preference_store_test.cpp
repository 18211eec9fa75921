/*
 * Checks how RegionPreferenceStore cleans and keeps one region code in a secure store. The tests
 * write through one side and read through the other, preference or raw store, so trimming on write
 * and trimming on read are proved separately. Failures are simulated with an in-memory store.
 */
#include "features/countries/data/region_preference_store.h"

#include <gtest/gtest.h>

#include "support/failing_secure_store.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

constexpr char kKey[] = "selected_region_code";

class RegionPreferenceStoreTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so the keychain is ready to be handed to the preference.
    SecretServiceTest::SetUp();
    preference = std::make_unique<RegionPreferenceStore>(keychain);
  }

  std::unique_ptr<RegionPreferenceStore> preference;
};

TEST_F(RegionPreferenceStoreTest, StoresTheCodeTrimmedAndIgnoresBlankCodes) {
  EXPECT_EQ(AwaitValue(preference->readSelectedRegion()), std::nullopt);
  ASSERT_TRUE(AwaitWithin(preference->writeSelectedRegion(QStringLiteral("  HK\t"))));
  EXPECT_EQ(AwaitValue(keychain->read(kKey)), QStringLiteral("HK"));
  // A blank code is skipped rather than stored, so it cannot be used to clear an earlier choice.
  ASSERT_TRUE(AwaitWithin(preference->writeSelectedRegion(QStringLiteral("   "))));
  EXPECT_EQ(AwaitValue(keychain->read(kKey)), QStringLiteral("HK"));
  EXPECT_EQ(AwaitValue(preference->readSelectedRegion()), QStringLiteral("HK"));
}

TEST_F(RegionPreferenceStoreTest, AStoredValueIsReadTrimmedAndBlanksReadAsNothing) {
  // Written past the preference, so the spaces really are stored. The case is left alone: " sg "
  // reads as "sg", not "SG".
  ASSERT_EQ(AwaitError(keychain->write(kKey, QStringLiteral(" sg "))), nullptr);
  EXPECT_EQ(AwaitValue(preference->readSelectedRegion()), QStringLiteral("sg"));
  ASSERT_EQ(AwaitError(keychain->write(kKey, QStringLiteral(" \n "))), nullptr);
  EXPECT_EQ(AwaitValue(preference->readSelectedRegion()), std::nullopt);
}

TEST(RegionPreferenceStoreFailures, AFailingStoreReadsAsNothingAndKeepsTheOldValue) {
  auto store = std::make_shared<FailingSecureStore>();
  store->values.insert(kKey, QStringLiteral("US"));
  RegionPreferenceStore preference(store);
  store->failWrites = true;
  // A null result means the write finished without throwing, although the store refused it.
  EXPECT_EQ(AwaitError([](RegionPreferenceStore* target) -> QCoro::Task<void> {
              co_await target->writeSelectedRegion(QStringLiteral("HK"));
            }(&preference)),
            nullptr);
  EXPECT_EQ(store->values.value(kKey), QStringLiteral("US"));
  store->failReads = true;
  EXPECT_EQ(AwaitValue(preference.readSelectedRegion()), std::nullopt);
}

}  // namespace
}  // namespace yunfan::testing
