// The application's landed repositories against the development server: both sides must speak
// the same API.

#include <gtest/gtest.h>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "core/device/installation_identity.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/data/password_reset_repository.h"
#include "features/countries/data/countries_repository.h"
#include "features/devices/data/device_repository.h"
#include "features/raised_errors.h"
#include "features/redeem/data/redeem_repository.h"
#include "features/subscriptions/data/subscription_repository.h"
#include "features/updates/data/release_manifest.h"
#include "features/vpn/data/vpn_repository.h"
#include "features/vpn/domain/issued_config.h"
#include "running_devserver.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using json = nlohmann::json;

// Plain char arrays convert to both QString and std::string, so the repositories and the server
// helpers share one constant. The address is already trimmed and lower-case, so normalizing it
// changes nothing and it can be compared directly with what the server returns.
constexpr char kEmail[] = "client@example.com";
constexpr char kPassword[] = "client password 1";

// Each test gets a fresh fixture, and with it a new server over an empty database. That is why
// every test signs up first and why the same address can be registered again in the next one.
class RepositoriesAgainstDevServerTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    // GoogleTest calls just the override, so the base SetUp has to be invoked by hand, before the
    // keychain it belongs with is handed to the repository.
    SecretServiceTest::SetUp();
    baseUrl = QString::fromStdString(server.BaseUrl());
    auth = std::make_unique<AuthRepository>(baseUrl, keychain);
  }

  // Registers through the repository with the mailed code; returns the session.
  AuthSession SignUp() {
    // The check below is EXPECT and not ASSERT because ASSERT macros return without a value and
    // cannot be used in a function that returns a session. A failed registration throws instead,
    // which ends the calling test.
    const auto requested = AwaitValue(auth->requestRegistrationCode(kEmail));
    EXPECT_TRUE(requested.isSuccess());
    const QString code = QString::fromStdString(server.MailedCode(kEmail, "registration"));
    const auto registered = AwaitValue(auth->registerAccount(kEmail, kPassword, code));
    if (!registered.isSuccess()) throw std::runtime_error(registered.error().what());
    return registered.value();
  }

  // Declared before auth, so it is already listening when SetUp asks for its URL and is destroyed
  // after the repository that talks to it.
  RunningDevServer server;
  QString baseUrl;
  std::unique_ptr<AuthRepository> auth;
};

TEST_F(RepositoriesAgainstDevServerTest, EveryRepositorySpeaksTheServersApi) {
  // Account: registration with the mailed code, restore, sign-in.
  const AuthSession session = SignUp();
  EXPECT_EQ(session.user.email().toStdString(), kEmail);
  // The result has two layers: isSuccess tells whether the restore worked at all, and the optional
  // inside tells whether somebody is signed in. Both are asserted before the value is
  // dereferenced.
  const auto restored = AwaitValue(auth->restoreSession());
  ASSERT_TRUE(restored.isSuccess());
  ASSERT_TRUE(restored.value().has_value());
  EXPECT_EQ(restored.value()->user.id(), session.user.id());
  EXPECT_TRUE(restored.value()->user.expiresAt().has_value());  // the signup week

  // Countries and plans.
  CountriesRepository countries(baseUrl);
  const auto catalogue = AwaitValue(countries.listCountries());
  ASSERT_FALSE(catalogue.isEmpty());
  EXPECT_EQ(catalogue.front().code(), QStringLiteral("HK"));
  EXPECT_FALSE(catalogue.front().flagEmoji().isEmpty());

  SubscriptionRepository subscriptions(baseUrl, keychain);
  const auto plans = AwaitValue(subscriptions.listPlans());
  // Must stop the test when empty, since front() is read here and again for the order and the
  // redeem check.
  ASSERT_FALSE(plans.isEmpty());
  EXPECT_GT(plans.front().durationDays(), 0);

  // Once the signup week is over, config issue answers 402: the client's inactive-subscription
  // error. Restoring the session refreshes the expired access token on the way.
  VpnRepository vpn(baseUrl);
  // The same id is used for the config issue, the binding and the removal below, so all of them
  // act on one device.
  const QString deviceId = AwaitValue(InstallationIdentity(keychain).readOrCreate());
  // Eight days, 691200 seconds, is one day more than the seven-day trial, so the membership has
  // lapsed. The server's clock is moved, so nothing has to wait.
  ASSERT_EQ(server.Call("POST", "/dev/clock", json{{"advance_seconds", 8 * 24 * 3600}}).status,
            200);
  const auto lapsed = AwaitValue(auth->restoreSession());
  ASSERT_TRUE(lapsed.isSuccess() && lapsed.value().has_value());
  const QString token = lapsed.value()->tokens.accessToken();
  // A changed token shows that the restore fetched a new one instead of returning the stored one.
  // The clock is not moved again in this test, so this token serves all the later calls.
  EXPECT_NE(token, session.tokens.accessToken());
  ExpectAppException(AwaitOutcome(vpn.issueConfig(token, "HK", deviceId)).error,
                     AppExceptionType::unexpected,
                     "Your subscription is not active. Please renew to connect.");

  // An order, paid through the command, makes the membership active.
  const PaymentOrder order =
      AwaitValue(subscriptions.subscribeToPlan(token, plans.front().id(), session.user.id()));
  EXPECT_TRUE(order.shouldPoll());
  EXPECT_EQ(order.receivedAmount(), QStringLiteral("0.000000"));
  // The command runs as a separate process on the same database file. The running server has to
  // pick up the payment from there, which the next getOrder call checks.
  const auto paid = server.RunCommand({"pay", order.id().toStdString()});
  ASSERT_EQ(paid.exit_code, 0) << paid.output;
  EXPECT_TRUE(AwaitValue(subscriptions.getOrder(token, order.id())).isPaid());
  const auto orders = AwaitValue(subscriptions.listOrders(token));
  ASSERT_EQ(orders.size(), 1);
  EXPECT_EQ(orders.front().amount(), order.amount());

  // This is the call that was refused above, with the same token, so the paid membership takes
  // effect without a new sign-in.
  const IssuedConfig issued = AwaitValue(vpn.issueConfig(token, "HK", deviceId));
  EXPECT_FALSE(issued.peerId().isEmpty());
  EXPECT_EQ(issued.config().flow(), QStringLiteral("xtls-rprx-vision"));
  // The client drops a video-routing block that breaks any of its rules.
  ASSERT_TRUE(issued.config().videoRouting().has_value());

  // Redeem: the free week, then a minted code once only.
  RedeemRepository redeem(baseUrl);
  EXPECT_EQ(AwaitValue(redeem.claimFreeWeek(token)).addedDays(), 7);
  // The api type carries the server's own wording to the user, unlike the inactive-subscription
  // error above, whose text comes from the client.
  ExpectAppException(AwaitOutcome(redeem.claimFreeWeek(token)).error, AppExceptionType::api,
                     "The free week has already been claimed.");
  const auto minted = server.RunCommand({"mint-redeem", "30"});
  ASSERT_EQ(minted.exit_code, 0) << minted.output;
  // The code is the first line of the output. Without a newline, find gives npos and substr keeps
  // the whole text.
  const QString code = QString::fromStdString(minted.output.substr(0, minted.output.find('\n')));
  const RedeemResult redeemed = AwaitValue(redeem.applyCode(token, code));
  EXPECT_EQ(redeemed.addedDays(), 30);
  EXPECT_EQ(redeemed.planId(), plans.front().id());
  ExpectAppException(AwaitOutcome(redeem.applyCode(token, code)).error, AppExceptionType::api,
                     "This redeem code has already been used.");
  const auto renewed = AwaitValue(auth->restoreSession());
  ASSERT_TRUE(renewed.isSuccess() && renewed.value().has_value());
  // The expiry announced by the redeem answer has to equal the one stored on the account, so the
  // client can show either.
  EXPECT_EQ(renewed.value()->user.expiresAt(), redeemed.expiresAt());

  // Devices: this installation was bound by the config issue and is the current one.
  DeviceRepository devices(baseUrl);
  // The lambda is a coroutine that reaches its captures through the closure object. That temporary
  // lives until the end of the full expression, so it outlasts the wait inside AwaitValue. Storing
  // the task and awaiting it later would leave the captures dangling.
  AwaitValue([&]() -> QCoro::Task<bool> {
    co_await devices.bindCurrent(token, deviceId, QStringLiteral("linux 设备"));
    co_return true;
  }());
  const DeviceSnapshot snapshot = AwaitValue(devices.list(token));
  // The config issue and the explicit binding both named this device id, so binding it again must
  // update the entry and not add a second one.
  ASSERT_EQ(snapshot.devices.size(), 1);
  EXPECT_TRUE(snapshot.devices.front().isCurrent());
  EXPECT_EQ(snapshot.devices.front().deviceName(), QStringLiteral("linux 设备"));
  EXPECT_GE(snapshot.maxDevices, 1);

  // Release manifest: the announced release passes the client's strict checks.
  ASSERT_EQ(
      server.Call("PUT", "/dev/release", json{{"version_code", 2000000}, {"version_name", "2.0.0"}})
          .status,
      200);
  // The host has to match the download_host that RunningDevServer gives its server, or the client
  // would be comparing the release with a different host.
  const DesktopAppRelease release = AwaitValue(
      fetchWindowsRelease(ReleaseHosts{baseUrl, QStringLiteral("download.yunfan.test")}));
  EXPECT_EQ(release.versionCode(), 2000000);
  EXPECT_EQ(release.versionName(), QStringLiteral("2.0.0"));

  // Removing this installation revokes its session; the next restore finds it signed out.
  AwaitValue([&]() -> QCoro::Task<bool> {
    co_await devices.remove(token, deviceId);
    co_return true;
  }());
  // A revoked session is a successful restore with an empty optional, not a failure: the client
  // should show the sign-in page, not an error.
  const auto afterRemoval = AwaitValue(auth->restoreSession());
  ASSERT_TRUE(afterRemoval.isSuccess());
  EXPECT_FALSE(afterRemoval.value().has_value());
}

TEST_F(RepositoriesAgainstDevServerTest, RestoreRefreshesAnExpiredTokenAndSignOutRevokes) {
  const AuthSession session = SignUp();
  // One second more than an hour, far inside the trial week, so the token changes here while the
  // membership stays active.
  ASSERT_EQ(server.Call("POST", "/dev/clock", json{{"advance_seconds", 3601}}).status, 200);
  const auto restored = AwaitValue(auth->restoreSession());
  ASSERT_TRUE(restored.isSuccess());
  ASSERT_TRUE(restored.value().has_value());
  const QString fresh = restored.value()->tokens.accessToken();
  EXPECT_NE(fresh, session.tokens.accessToken());
  // Asks the server directly with the refreshed token. The same request after signOut must give
  // 401, which proves that the session ended on the server and not just in the keychain.
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, fresh.toStdString()).status, 200);

  EXPECT_EQ(AwaitError(auth->signOut()), nullptr);
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, fresh.toStdString()).status, 401);

  // Login reports bad credentials through its result instead of raising, so the error is read from
  // the value.
  const auto wrong = AwaitValue(auth->login(kEmail, "not the password"));
  ASSERT_TRUE(wrong.isFailure());
  EXPECT_EQ(wrong.error().type(), AppExceptionType::unauthorized);
  EXPECT_EQ(wrong.error().message().toStdString(), "Invalid email or password.");
}

TEST_F(RepositoriesAgainstDevServerTest, PasswordResetWithTheMailedCode) {
  SignUp();
  PasswordResetRepository reset(baseUrl);
  // The spaces around the address are deliberate: the code is looked up under the trimmed address,
  // so the reset works only if they are removed on the way.
  EXPECT_EQ(AwaitError(reset.requestReset(QStringLiteral(" client@example.com "))), nullptr);
  const QString code = QString::fromStdString(server.MailedCode(kEmail, "password_reset"));
  EXPECT_EQ(AwaitError(reset.resetPassword(code, QStringLiteral("new password 2"))), nullptr);
  // The first reset used up the code, so the second is refused. The login below with the second
  // password also shows that the refused attempt changed nothing.
  ExpectAppException(AwaitError(reset.resetPassword(code, QStringLiteral("new password 3"))),
                     AppExceptionType::api, "The reset code is wrong or has expired.");
  reset.dispose();
  EXPECT_TRUE(AwaitValue(auth->login(kEmail, QStringLiteral("new password 2"))).isSuccess());
}

}  // namespace
}  // namespace yunfan::testing
