/*
 * Drives the development server through its HTTP interface, its command line and its own classes,
 * and checks the answers. Tests on the fixture get a server of their own and run as short stories,
 * in which later steps depend on the account, tokens, orders and clock that earlier steps left
 * behind. Expiry is reached by moving the service's clock through /dev/clock, not by waiting. The
 * other tests run the real program or build its parts in a temporary folder, to check signals,
 * exit codes, certificates and file modes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "clock.h"
#include "dev_server.h"
#include "probe_server.h"
#include "running_devserver.h"

namespace yunfan::testing {
namespace {

using json = nlohmann::json;

constexpr char kPassword[] = "correct horse 1";

class DevServerTest : public ::testing::Test {
 protected:
  // Takes the "data" object of a register or login answer, not the whole body. A missing key makes
  // at() throw, which fails the running test.
  std::string AccessToken(const json& session) {
    return session.at("tokens").at("access_token").get<std::string>();
  }
  std::string RefreshToken(const json& session) {
    return session.at("tokens").at("refresh_token").get<std::string>();
  }
  // Signs in and returns the "data" object that AccessToken and RefreshToken expect. The status
  // check is not fatal, but an answer without "data" still ends the test because at() throws. Some
  // tests call it only for its check that the login gives 200.
  json Login(const std::string& email, const std::string& password, const std::string& device) {
    const auto answer = server.Call("POST", "/api/v1/auth/login",
                                    json{{"email", email},
                                         {"password", password},
                                         {"device_id", device},
                                         {"device_name", "linux 设备"}});
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.at("data");
  }
  // Returns the whole body rather than "data", since callers read "code" from a refusal and "data"
  // from a success. The expected status is checked here, so a call that ignores the result is
  // still a test step.
  json Issue(const std::string& token, const std::string& device, const std::string& country,
             int expected_status) {
    const auto answer = server.Call("POST", "/api/v1/config/issue",
                                    json{{"device_id", device}, {"country_code", country}}, token);
    EXPECT_EQ(answer.status, expected_status) << answer.text;
    return answer.body;
  }
  // Moves the service's clock forward; moves add up within one test. ASSERT_EQ returns from this
  // helper only, so after a failed move the test itself goes on.
  void AdvanceClock(int seconds) {
    ASSERT_EQ(server.Call("POST", "/dev/clock", json{{"advance_seconds", seconds}}).status, 200);
  }

  // GoogleTest builds a new fixture object for each test, so this member is built anew too and a
  // moved clock or a used-up code does not reach the next test.
  RunningDevServer server;
};

// Follows one account through three sessions, each ended in a different way: by a reused refresh
// token, by logout and by a password reset. The order matters, because each login must come after
// the session before it has ended.
TEST_F(DevServerTest, AccountLivesThroughRegistrationRefreshRevokeAndReset) {
  const std::string email = "life@example.com";
  ASSERT_EQ(
      server.Call("POST", "/api/v1/auth/registration-code", json{{"email", "Life@Example.com "}})
          .status,
      202);
  const std::string code = server.MailedCode(email, "registration");
  ASSERT_EQ(code.size(), 6u);

  auto wrong = server.Call("POST", "/api/v1/auth/register",
                           json{{"email", email},
                                {"password", kPassword},
                                {"verification_code", code == "000000" ? "111111" : "000000"},
                                {"device_id", "device-a"},
                                {"device_name", "linux 设备"}});
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.body.at("code"), "invalid_verification_code");

  // The single wrong try above must not have used up the code, since the same code has to work
  // here.
  const auto registered = server.Call("POST", "/api/v1/auth/register",
                                      json{{"email", email},
                                           {"password", kPassword},
                                           {"verification_code", code},
                                           {"device_id", "device-a"},
                                           {"device_name", "linux 设备"}});
  ASSERT_EQ(registered.status, 201) << registered.text;
  const json session = registered.body.at("data");
  EXPECT_EQ(session.at("user").at("email"), email);
  EXPECT_EQ(session.at("user").at("plan_id"), "trial");  // the signup week
  EXPECT_TRUE(session.at("user").at("expires_at").is_string());
  EXPECT_TRUE(session.at("tokens").at("access_expires_at").is_string());

  // The code is used up and the address taken.
  EXPECT_EQ(server.Call("POST", "/api/v1/auth/registration-code", json{{"email", email}}).status,
            409);

  // Reads the account back with the new access token; the equal id shows that the token belongs to
  // the user just registered.
  auto me = server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(session));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body.at("data").at("id"), session.at("user").at("id"));

  const auto bad_login = server.Call("POST", "/api/v1/auth/login",
                                     json{{"email", email},
                                          {"password", "wrong password"},
                                          {"device_id", "device-a"},
                                          {"device_name", "x"}});
  EXPECT_EQ(bad_login.status, 401);
  EXPECT_EQ(bad_login.body.at("message"), "Invalid email or password.");

  // An expired access token is refused until the refresh gives a new pair.
  AdvanceClock(3601);
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(session)).status, 401);
  const auto refreshed =
      server.Call("POST", "/api/v1/auth/refresh", json{{"refresh_token", RefreshToken(session)}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.text;
  // The new pair is kept apart from the old session, as the next steps need both: the spent
  // refresh token from the first, the live access token from the second.
  const json tokens = refreshed.body.at("data").at("tokens");
  EXPECT_NE(tokens.at("refresh_token"), session.at("tokens").at("refresh_token"));
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, tokens.at("access_token")).status, 200);

  // A spent refresh token presented again ends the session it belonged to.
  EXPECT_EQ(
      server.Call("POST", "/api/v1/auth/refresh", json{{"refresh_token", RefreshToken(session)}})
          .status,
      401);
  // The access token from the refresh worked a few lines above, so 401 here comes from the session
  // having ended, not from the clock.
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, tokens.at("access_token")).status, 401);

  // Revoke: the token stops working at once, the refresh token with it.
  const json second = Login(email, kPassword, "device-a");
  EXPECT_EQ(server.Call("POST", "/api/v1/auth/logout", std::nullopt, AccessToken(second)).status,
            204);
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(second)).status, 401);
  EXPECT_EQ(
      server.Call("POST", "/api/v1/auth/refresh", json{{"refresh_token", RefreshToken(second)}})
          .status,
      401);

  // Reset: a mailed code sets the new password and ends every session.
  const json third = Login(email, kPassword, "device-b");
  ASSERT_EQ(server.Call("POST", "/api/v1/auth/forgot-password", json{{"email", email}}).status,
            202);
  EXPECT_EQ(
      server.Call("POST", "/api/v1/auth/forgot-password", json{{"email", "nobody@example.com"}})
          .status,
      202);  // says nothing about which addresses exist
  const std::string reset_code = server.MailedCode(email, "password_reset");
  // A refused password must leave the reset code usable, because the next call sends the same code
  // again and expects success.
  const auto short_password = server.Call("POST", "/api/v1/auth/reset-password",
                                          json{{"token", reset_code}, {"password", "short"}});
  EXPECT_EQ(short_password.status, 422);
  // The sign-in card turns a message naming "password" and "min" into its own Chinese text.
  EXPECT_NE(short_password.body.at("message").get<std::string>().find("minimum"),
            std::string::npos);
  EXPECT_EQ(server
                .Call("POST", "/api/v1/auth/reset-password",
                      json{{"token", reset_code}, {"password", "new password 2"}})
                .status,
            204);
  EXPECT_EQ(server
                .Call("POST", "/api/v1/auth/reset-password",
                      json{{"token", reset_code}, {"password", "new password 3"}})
                .status,
            422);  // used once only
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(third)).status, 401);
  EXPECT_EQ(server
                .Call("POST", "/api/v1/auth/login",
                      json{{"email", email},
                           {"password", kPassword},
                           {"device_id", "d"},
                           {"device_name", "d"}})
                .status,
            401);
  // The check inside Login is the point here: the new password has to give 200, after the old one
  // gave 401.
  Login(email, "new password 2", "device-a");
}

// Five wrong guesses spend the code, so that even the right one is refused afterwards. The account
// is never created, and all six tries answer 422.
TEST_F(DevServerTest, WrongCodesUseUpTheRegistrationCode) {
  const std::string email = "guess@example.com";
  ASSERT_EQ(server.Call("POST", "/api/v1/auth/registration-code", json{{"email", email}}).status,
            202);
  const std::string code = server.MailedCode(email, "registration");
  // "999999" unless that is the real code, then "888888"; five tries with a wrong value must not
  // hit the right one by chance.
  const std::string wrong = code == "999999" ? "888888" : "999999";
  const auto attempt = [&](const std::string& guess) {
    return server
        .Call("POST", "/api/v1/auth/register",
              json{{"email", email},
                   {"password", kPassword},
                   {"verification_code", guess},
                   {"device_id", "d"},
                   {"device_name", "d"}})
        .status;
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt(wrong), 422);
  // The sixth try carries the correct code. It fails only because of the five before it, as
  // nothing else in the request differs.
  EXPECT_EQ(attempt(code), 422);
}

// Takes an account from the signup week through its lapse to a paid plan. Issuing a configuration
// serves as the probe for an active membership: 200 during the week, 402 after it, and 200 again
// once the order is paid.
TEST_F(DevServerTest, OrderPaidThroughTheCommandMakesTheMembershipActive) {
  const json signed_up = server.RegisterAccount("buyer@example.com", kPassword, "device-a");
  Issue(AccessToken(signed_up), "device-a", "HK", 200);  // the signup week
  // Eight days are 691200 seconds, one day past the signup week. The hour-long access token has
  // lapsed as well, so the test must refresh before it can see the 402.
  AdvanceClock(8 * 24 * 3600);
  const auto refreshed =
      server.Call("POST", "/api/v1/auth/refresh", json{{"refresh_token", RefreshToken(signed_up)}});
  ASSERT_EQ(refreshed.status, 200);
  const std::string token =
      refreshed.body.at("data").at("tokens").at("access_token").get<std::string>();
  EXPECT_EQ(Issue(token, "device-a", "HK", 402).at("code"), "subscription_inactive");

  const auto plans = server.Call("GET", "/api/v1/plans");
  ASSERT_EQ(plans.status, 200);
  ASSERT_FALSE(plans.body.at("data").empty());
  // Takes the first plan offered instead of a fixed id, so price and plan id below are compared
  // with what the service itself reports.
  const json plan = plans.body.at("data").at(0);

  // The same object is posted twice below, so both calls carry the same request id and plan.
  const json request = {{"plan_id", plan.at("id")},
                        {"request_id", "5f0c7a52-1111-4b5e-9c1a-000000000001"}};
  const auto created = server.Call("POST", "/api/v1/orders", request, token);
  ASSERT_EQ(created.status, 201) << created.text;
  const json order = created.body.at("data");
  EXPECT_EQ(order.at("status"), "pending");
  EXPECT_EQ(order.at("network"), "TRON");
  // Amounts are decimal strings in units of a ten-thousandth of a cent: a price of 999 cents gives
  // "9990000". The product is computed in 64 bits, then turned into text to match.
  EXPECT_EQ(order.at("amount_units"),
            std::to_string(plan.at("price_cents").get<std::int64_t>() * 10000));
  EXPECT_EQ(order.at("received_units"), "0");

  // The same request id answers the order it already made.
  const auto again = server.Call("POST", "/api/v1/orders", request, token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body.at("data").at("id"), order.at("id"));
  // Counting the orders makes sure that the repeated request did not add a second one.
  EXPECT_EQ(server.Call("GET", "/api/v1/orders", std::nullopt, token).body.at("data").size(), 1u);

  const std::string order_id = order.at("id").get<std::string>();
  // Pays through the program's command line, while the server goes on running; the reads below
  // then see the change over HTTP.
  const auto paid = server.RunCommand({"pay", order_id});
  ASSERT_EQ(paid.exit_code, 0) << paid.output;

  const auto read = server.Call("GET", "/api/v1/orders/" + order_id, std::nullopt, token);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body.at("data").at("status"), "paid");
  EXPECT_EQ(read.body.at("data").at("received_units"), order.at("amount_units"));
  // Payment shows on the account too: the plan changes from the trial to the one ordered.
  const json user = server.Call("GET", "/api/v1/me", std::nullopt, token).body.at("data");
  EXPECT_EQ(user.at("plan_id"), plan.at("id"));
  EXPECT_TRUE(user.at("expires_at").is_string());

  const json issued = Issue(token, "device-a", "HK", 200).at("data");
  EXPECT_TRUE(issued.at("peer_id").is_string());
  EXPECT_EQ(issued.at("config").at("security"), "reality");
  EXPECT_EQ(issued.at("config").at("public_key").get<std::string>().size(), 43u);
  EXPECT_TRUE(issued.at("config").contains("video_routing"));
  // The same token and device, asked for another country, get a configuration without the video
  // routing that HK carries. The key has to be absent, not merely empty.
  EXPECT_FALSE(
      Issue(token, "device-a", "SG", 200).at("data").at("config").contains("video_routing"));
  // A country the service does not know is a 404 even for a paying member, so the membership check
  // has already passed here.
  EXPECT_EQ(Issue(token, "device-a", "ZZ", 404).at("code"), "unknown_country");

  // Paying again must fail with exit code 1 and say why, so a script can tell a repeated payment
  // from a new one. An unknown order id also gives 1.
  const auto twice = server.RunCommand({"pay", order_id});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.output.find("already paid"), std::string::npos) << twice.output;
  EXPECT_EQ(server.RunCommand({"pay", "ord_unknown"}).exit_code, 1);

  // Another user cannot read the order.
  const json other = server.RegisterAccount("other@example.com", kPassword, "device-o");
  EXPECT_EQ(
      server.Call("GET", "/api/v1/orders/" + order_id, std::nullopt, AccessToken(other)).status,
      404);
}

// An order can go from pending to review and from there to paid, but not into review twice. The
// /dev calls play the part of the payment side and need no access token.
TEST_F(DevServerTest, OrderInReviewIsPolledAndCanStillBePaid) {
  const json session = server.RegisterAccount("review@example.com", kPassword, "device-a");
  const auto created =
      server.Call("POST", "/api/v1/orders", json{{"plan_id", "quarterly"}, {"request_id", "r-1"}},
                  AccessToken(session));
  ASSERT_EQ(created.status, 201);
  const std::string order_id = created.body.at("data").at("id").get<std::string>();
  // Units travel as a string of digits, here for a partial or odd amount that the order then
  // reports as received.
  const auto review = server.Call("POST", "/dev/orders/" + order_id + "/review",
                                  json{{"received_units", "1000000"}});
  ASSERT_EQ(review.status, 200) << review.text;
  EXPECT_EQ(review.body.at("data").at("status"), "review");
  EXPECT_EQ(review.body.at("data").at("received_units"), "1000000");
  // The order is already in review, so a second move there conflicts, and the 5 units are refused
  // with it.
  EXPECT_EQ(
      server.Call("POST", "/dev/orders/" + order_id + "/review", json{{"received_units", "5"}})
          .status,
      409);
  ASSERT_EQ(server.Call("POST", "/dev/orders/" + order_id + "/pay").status, 200);
  // A limit of three devices shows that the quarterly plan took effect; a trial account with a
  // free week has two, as the device limit test checks.
  EXPECT_EQ(server.Call("GET", "/api/v1/devices", std::nullopt, AccessToken(session))
                .body.at("data")
                .at("max_devices"),
            3);
}

// An unpaid order changes to expired with time alone, and neither the pay command nor a reuse of
// its request id revives it.
TEST_F(DevServerTest, PendingOrderExpiresAndCannotBePaid) {
  const json session = server.RegisterAccount("late@example.com", kPassword, "device-a");
  const auto created =
      server.Call("POST", "/api/v1/orders", json{{"plan_id", "monthly"}, {"request_id", "r-1"}},
                  AccessToken(session));
  ASSERT_EQ(created.status, 201);
  // 31 minutes are 1860 seconds: long enough for the order to expire, short enough for the
  // hour-long access token to stay valid in the reads that follow.
  AdvanceClock(31 * 60);
  const std::string order_id = created.body.at("data").at("id").get<std::string>();
  EXPECT_EQ(server.Call("GET", "/api/v1/orders/" + order_id, std::nullopt, AccessToken(session))
                .body.at("data")
                .at("status"),
            "expired");
  EXPECT_EQ(server.RunCommand({"pay", order_id}).exit_code, 1);
  // Request id "r-1" already stands for a monthly order. Sent with the yearly plan it is a
  // conflict, whereas an identical request would be answered with the existing order.
  EXPECT_EQ(server
                .Call("POST", "/api/v1/orders", json{{"plan_id", "yearly"}, {"request_id", "r-1"}},
                      AccessToken(session))
                .status,
            409);
}

// Signing in and holding a device slot are separate: three devices may have sessions, but only two
// can be bound. The test fills both slots, shows the third being refused, then frees one.
TEST_F(DevServerTest, DeviceLimitHoldsUntilADeviceIsRemoved) {
  const json first = server.RegisterAccount("devices@example.com", kPassword, "device-a");
  ASSERT_EQ(
      server.Call("POST", "/api/v1/redeem/free-week", json::object(), AccessToken(first)).status,
      200);
  const json second = Login("devices@example.com", kPassword, "device-b");
  const json third = Login("devices@example.com", kPassword, "device-c");

  // Binds the device with its own session and returns whether it got a slot. A full account still
  // answers 200, with "bound" false, so the status alone does not tell.
  const auto bind = [&](const json& session, const std::string& device) {
    const auto answer = server.Call("POST", "/api/v1/devices/current",
                                    json{{"device_id", device}, {"device_name", device + " 设备"}},
                                    AccessToken(session));
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.at("data").at("bound").get<bool>();
  };
  EXPECT_TRUE(bind(first, "device-a"));
  EXPECT_TRUE(bind(second, "device-b"));
  EXPECT_FALSE(bind(third, "device-c"));  // signed in, but no slot

  const json listed =
      server.Call("GET", "/api/v1/devices", std::nullopt, AccessToken(first)).body.at("data");
  EXPECT_EQ(listed.at("max_devices"), 2);
  ASSERT_EQ(listed.at("devices").size(), 2u);
  EXPECT_EQ(listed.at("devices").at(0).at("device_id"), "device-a");
  // "Current" is judged by the session that asks: the list is read with the first device's token,
  // so device-a is marked and device-b is not.
  EXPECT_EQ(listed.at("devices").at(0).at("is_current"), true);
  EXPECT_EQ(listed.at("devices").at(1).at("is_current"), false);
  EXPECT_EQ(listed.at("devices").at(1).at("device_name"), "device-b 设备");

  // Device-c has a valid session and the membership is active, so the 403 can only come from the
  // device limit.
  const json refused = Issue(AccessToken(third), "device-c", "JP", 403);
  EXPECT_EQ(refused.at("code"), "device_limit_reached");
  EXPECT_FALSE(refused.at("message").get<std::string>().empty());

  // Removing a device ends its sessions and frees its slot.
  EXPECT_EQ(
      server.Call("DELETE", "/api/v1/devices/device-a", std::nullopt, AccessToken(third)).status,
      204);
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(first)).status, 401);
  EXPECT_EQ(
      server.Call("DELETE", "/api/v1/devices/device-a", std::nullopt, AccessToken(third)).status,
      404);
  // Issuing a configuration takes the freed slot by itself, with no bind call before it. The count
  // is two again afterwards: device-b, which was never removed, and device-c.
  Issue(AccessToken(third), "device-c", "JP", 200);
  EXPECT_EQ(server.Call("GET", "/api/v1/devices", std::nullopt, AccessToken(third))
                .body.at("data")
                .at("devices")
                .size(),
            2u);
}

// Redeem codes are single use across accounts, while the free week is single use per account. Two
// accounts are needed to tell these limits apart.
TEST_F(DevServerTest, RedeemCodeWorksOnceAndTheFreeWeekOnce) {
  const json buyer = server.RegisterAccount("redeem@example.com", kPassword, "device-a");
  const json friend_ = server.RegisterAccount("friend@example.com", kPassword, "device-f");
  const auto minted = server.RunCommand({"mint-redeem", "30"});
  ASSERT_EQ(minted.exit_code, 0) << minted.output;
  // The code is the first line of the command's output. If there is no line end, find gives npos
  // and substr keeps the whole text.
  const std::string code = minted.output.substr(0, minted.output.find('\n'));
  ASSERT_EQ(code.rfind("YF-", 0), 0u) << code;

  std::string lower = code;
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto applied =
      server.Call("POST", "/api/v1/redeem/apply", json{{"code", lower}}, AccessToken(buyer));
  ASSERT_EQ(applied.status, 200) << applied.text;
  EXPECT_EQ(applied.body.at("data").at("plan_name"), "兑换券 30 天");
  // The lower-case input is answered with the code as it was minted, so the service compares
  // without regard to case and reports its own spelling.
  EXPECT_EQ(applied.body.at("data").at("code"), code);
  const json user =
      server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(buyer)).body.at("data");
  // The account must show the very end time that the redeem answer promised.
  EXPECT_EQ(user.at("expires_at"), applied.body.at("data").at("expires_at"));

  // Sent by the other account and in the original spelling, so the refusal comes from the code
  // being spent, not from who sends it or how it is written.
  const auto reused =
      server.Call("POST", "/api/v1/redeem/apply", json{{"code", code}}, AccessToken(friend_));
  EXPECT_EQ(reused.status, 409);
  EXPECT_EQ(reused.body.at("message"), "This redeem code has already been used.");
  EXPECT_EQ(server
                .Call("POST", "/api/v1/redeem/apply", json{{"code", "YF-NOPE-NOPE-NOPE"}},
                      AccessToken(friend_))
                .status,
            404);
  // A code for zero days cannot be minted; the command exits with 1.
  EXPECT_EQ(server.RunCommand({"mint-redeem", "0"}).exit_code, 1);

  // The account has had two refused codes by now, and these must not count as its free week.
  const auto week =
      server.Call("POST", "/api/v1/redeem/free-week", json::object(), AccessToken(friend_));
  ASSERT_EQ(week.status, 200);
  EXPECT_EQ(week.body.at("data").at("plan_name"), "免费体验 1 周");
  EXPECT_TRUE(week.body.at("data").at("code").is_null());
  const auto again =
      server.Call("POST", "/api/v1/redeem/free-week", json::object(), AccessToken(friend_));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body.at("code"), "free_week_claimed");
}

// Two clocks are in play: the service's, which tests can move, and the machine's. An ended
// membership has to lie in the past for both, or a program that reads the machine's clock would
// still take it for active.
TEST_F(DevServerTest, EndingAMembershipLapsesItByTheMachinesClockToo) {
  const json session = server.RegisterAccount("lapsed@example.com", kPassword, "device-a");
  // The service's clock runs half an hour ahead, as after a test moved it.
  AdvanceClock(1800);
  // The address has a leading space and capitals, so this call is checked for the same normalising
  // as registration.
  const auto ended =
      server.Call("POST", "/dev/membership/end", json{{"email", " Lapsed@Example.com"}});
  ASSERT_EQ(ended.status, 200) << ended.text;
  // Taken after the answer, so the end must be earlier than a machine time that is already later
  // than the call. An end at the service's present would be about 1800 seconds ahead and fail the
  // comparison.
  const std::string machine_now = devserver::IsoText(devserver::MachineNow());
  const std::string expires = ended.body.at("data").at("expires_at").get<std::string>();
  // Both values are compared as text, which follows time order as long as both are written in the
  // same fixed-width ISO form.
  EXPECT_LT(expires, machine_now);
  EXPECT_EQ(ended.body.at("data").at("plan_id"), "trial");
  const json user =
      server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(session)).body.at("data");
  EXPECT_EQ(user.at("expires_at"), expires);
  EXPECT_EQ(Issue(AccessToken(session), "device-a", "HK", 402).at("code"), "subscription_inactive");

  // Ending it again keeps the earlier end; the free week starts from the service's present.
  ASSERT_EQ(server.Call("POST", "/dev/membership/end", json{{"email", "lapsed@example.com"}})
                .body.at("data")
                .at("expires_at"),
            expires);
  ASSERT_EQ(
      server.Call("POST", "/api/v1/redeem/free-week", json::object(), AccessToken(session)).status,
      200);
  Issue(AccessToken(session), "device-a", "HK", 200);
}

// The clock offset has an upper bound and the cases run in order on one server: the third one
// really moves the clock, and the two after it start from there.
TEST_F(DevServerTest, ClockMovesAtMostACenturyAheadAndTokensStillExpire) {
  // Sends the number as raw text, so the service's parser meets exactly the digits in the table.
  const auto advance = [this](const std::string& seconds) {
    return server.CallRaw("POST", "/dev/clock", R"({"advance_seconds":)" + seconds + "}", "");
  };
  // The bound is taken from the server's own constant, so the cases move with it.
  constexpr std::int64_t kBound = devserver::kMaxClockOffsetSeconds;
  struct Case {
    const char* name;
    std::string seconds;
    int status;
  };
  // With the offset at kBound - 7200, adding 7201 lands on kBound + 1, one second too far. Adding
  // the largest 64-bit integer instead would overflow the sum, so the service has to refuse it
  // without relying on that sum.
  const Case cases[] = {
      {"the largest integer", "9223372036854775807", 400},
      {"past the bound", std::to_string(kBound + 1), 400},
      {"to two hours before the bound", std::to_string(kBound - 7200), 200},
      {"adding past the bound", "7201", 400},
      {"adding past the bound by overflow", "9223372036854775807", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = advance(c.seconds);
    EXPECT_EQ(answer.status, c.status) << answer.text;
  }
  // Advancing by 0 changes nothing and so reads the current offset. It must equal the single
  // accepted move.
  EXPECT_EQ(advance("0").body.at("data").value("offset_seconds", std::int64_t{0}), kBound - 7200)
      << "refused moves leave the clock alone";

  // A century ahead, times computed from the clock still add up: a new session's access token
  // works, and an hour later by the same clock it has expired.
  const json session = server.RegisterAccount("century@example.com", kPassword, "device-a");
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(session)).status, 200);
  // This move still fits: the offset goes from kBound - 7200 to kBound - 3599.
  ASSERT_EQ(advance("3601").status, 200);
  EXPECT_EQ(server.Call("GET", "/api/v1/me", std::nullopt, AccessToken(session)).status, 401);
}

// One release setting feeds both platform manifests and the download page. A refused change in
// between must leave the announced release in place.
TEST_F(DevServerTest, AnnouncedReleaseShowsInTheManifestAndTheDownloadPage) {
  auto manifest = server.Call("GET", "/releases/windows/latest.json");
  ASSERT_EQ(manifest.status, 200);
  // The version before any release is announced, which makes the later 2000000 a visible change.
  EXPECT_EQ(manifest.body.at("versionCode"), 1);

  const auto set = server.Call(
      "PUT", "/dev/release",
      json{
          {"version_code", 2000000}, {"version_name", "2.0.0"}, {"release_notes", {"更快的连接"}}});
  ASSERT_EQ(set.status, 200) << set.text;
  manifest = server.Call("GET", "/releases/windows/latest.json");
  EXPECT_EQ(manifest.body.at("versionCode"), 2000000);
  EXPECT_EQ(manifest.body.at("releaseNotes"), json({"更快的连接"}));
  // The file name is built from the version name, 2.0.0, not from the version code.
  EXPECT_EQ(manifest.body.at("downloadUrl"),
            "https://download.yunfan.test/releases/windows/yunfan-windows-2.0.0.exe");
  // The same release for Linux users, as a package.
  const auto linux_manifest = server.Call("GET", "/releases/linux/latest.json");
  ASSERT_EQ(linux_manifest.status, 200);
  EXPECT_EQ(linux_manifest.body.at("platform"), "linux");
  EXPECT_EQ(linux_manifest.body.at("applicationId"), "linux.yunfan.client");
  EXPECT_EQ(linux_manifest.body.at("versionCode"), 2000000);
  EXPECT_EQ(linux_manifest.body.at("downloadUrl"),
            "https://download.yunfan.test/releases/linux/yunfan-linux-2.0.0.deb");

  // A version name with a space is refused. The page is fetched afterwards and still names 2.0.0,
  // so the refused release was not stored even in part.
  EXPECT_EQ(
      server.Call("PUT", "/dev/release", json{{"version_code", 3}, {"version_name", "a b"}}).status,
      422);
  const auto page = server.Call("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.text.find("id=\"download\""), std::string::npos);
  EXPECT_NE(page.text.find("yunfan-windows-2.0.0.exe"), std::string::npos);
}

// One request and the refusal it must get. The body is sent as it stands, so it may be broken
// JSON; signed_in decides whether the account's token goes along, and code is the machine-readable
// error expected in the answer.
struct BadRequest {
  const char* name;
  const char* method;
  const char* path;
  std::string body;
  bool signed_in;
  int status;
  const char* code;
};

// Whatever is wrong with a request, the answer has to be a JSON object with a known code and a
// message that is not empty. The table covers broken bodies, wrong types, sizes, missing sign-in
// and unknown ids.
TEST_F(DevServerTest, BadRequestsGetTheErrorEnvelope) {
  const json session = server.RegisterAccount("bad@example.com", kPassword, "device-a");
  // 70 * 1024 letters plus the 12 characters around them make 71692 bytes. The e-mail is far too
  // long as well, but the body size has to be noticed first: 413, not 400.
  const std::string oversized = R"({"email":")" + std::string(70 * 1024, 'a') + R"("})";
  // Cases differ in how far a request gets: unreadable or wrongly typed bodies give 400,
  // well-formed values that make no sense 422, and unknown things 404. In the UTF-8 case the \xff
  // escape ends at the @; a hex digit there would be read as part of it.
  const BadRequest cases[] = {
      {"malformed JSON", "POST", "/api/v1/auth/login", "{\"email\":", false, 400,
       "invalid_request"},
      {"invalid UTF-8", "POST", "/api/v1/auth/registration-code", "{\"email\":\"\xff@x.y\"}", false,
       400, "invalid_request"},
      {"empty device id", "POST", "/api/v1/auth/login",
       R"({"email":"bad@example.com","password":"p","device_id":"","device_name":"n"})", false, 400,
       "invalid_request"},
      {"array body", "POST", "/api/v1/auth/login", "[]", false, 400, "invalid_request"},
      {"empty body", "POST", "/api/v1/auth/registration-code", "", false, 400, "invalid_request"},
      {"missing field", "POST", "/api/v1/auth/login", R"({"email":"bad@example.com"})", false, 400,
       "invalid_request"},
      {"null field", "POST", "/api/v1/auth/refresh", R"({"refresh_token":null})", false, 400,
       "invalid_request"},
      {"number for a string", "POST", "/api/v1/auth/registration-code", R"({"email":42})", false,
       400, "invalid_request"},
      {"string for an integer", "POST", "/dev/redeem-codes", R"({"days":"30"})", false, 400,
       "invalid_request"},
      {"overlong field", "POST", "/api/v1/auth/refresh",
       R"({"refresh_token":")" + std::string(2000, 'x') + R"("})", false, 400, "invalid_request"},
      {"oversized body", "POST", "/api/v1/auth/registration-code", oversized, false, 413,
       "payload_too_large"},
      {"invalid e-mail", "POST", "/api/v1/auth/registration-code", R"({"email":"no-at-sign"})",
       false, 422, "invalid_email"},
      {"unknown route", "GET", "/api/v1/nothing", "", false, 404, "not_found"},
      {"unknown method", "PATCH", "/api/v1/me", "", false, 404, "not_found"},
      {"no token", "GET", "/api/v1/me", "", false, 401, "unauthorized"},
      {"unknown refresh token", "POST", "/api/v1/auth/refresh", R"({"refresh_token":"yfr_x"})",
       false, 401, "unauthorized"},
      {"unknown plan", "POST", "/api/v1/orders", R"({"plan_id":"gold","request_id":"r"})", true,
       422, "unknown_plan"},
      {"plan id of the wrong type", "POST", "/api/v1/orders", R"({"plan_id":1,"request_id":"r"})",
       true, 400, "invalid_request"},
      {"unknown order", "GET", "/api/v1/orders/ord_missing", "", true, 404, "order_not_found"},
      {"redeem without code", "POST", "/api/v1/redeem/apply", "{}", true, 400, "invalid_request"},
      {"free week with malformed body", "POST", "/api/v1/redeem/free-week", "{", true, 400,
       "invalid_request"},
      {"issue without country", "POST", "/api/v1/config/issue", R"({"device_id":"d"})", true, 400,
       "invalid_request"},
      {"bind without name", "POST", "/api/v1/devices/current", R"({"device_id":"d"})", true, 400,
       "invalid_request"},
      {"clock backwards", "POST", "/dev/clock", R"({"advance_seconds":-5})", false, 400,
       "invalid_request"},
      {"mail without address", "GET", "/dev/mail", "", false, 400, "invalid_request"},
      {"membership end without address", "POST", "/dev/membership/end", "{}", false, 400,
       "invalid_request"},
      {"membership end of an unknown address", "POST", "/dev/membership/end",
       R"({"email":"nobody@example.com"})", false, 404, "not_found"},
      {"review with units not digits", "POST", "/dev/orders/ord_x/review",
       R"({"received_units":"-1"})", false, 400, "invalid_request"},
      {"review of an unknown order", "POST", "/dev/orders/ord_x/review",
       R"({"received_units":"1"})", false, 404, "order_not_found"},
  };
  for (const BadRequest& bad : cases) {
    // Adds the case's name to failure messages, as the checks below are shared by the whole table.
    SCOPED_TRACE(bad.name);
    const auto answer =
        server.CallRaw(bad.method, bad.path, bad.body, bad.signed_in ? AccessToken(session) : "");
    EXPECT_EQ(answer.status, bad.status) << answer.text;
    // Fatal on purpose of the next lines: value() throws on anything that is not an object.
    ASSERT_TRUE(answer.body.is_object()) << answer.text;
    // value() gives an empty text for a missing key, so a missing code shows up as a plain
    // mismatch and not as an exception.
    EXPECT_EQ(answer.body.value("code", ""), bad.code);
    EXPECT_FALSE(answer.body.value("message", "").empty());
  }
  EXPECT_EQ(server.Call("GET", "/api/v1/countries").status, 200);  // still serving
}

// Asks the probe over TLS, trusting only the given authority file, and returns the HTTP status.
// When there is no answer, for instance because the certificate check failed, it returns -1, which
// is no HTTP status and so cannot be mistaken for one.
int ProbeStatus(int port, const std::filesystem::path& trusted_authority) {
  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(trusted_authority.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5, 0);
  const httplib::Result result = client.Get("/generate_204");
  return result ? result->status : -1;
}

// The program serving as a process: what scripts start, stopped the way they stop it.
TEST(DevServerCommandTest, ServesTheAnnouncedReleaseAndTheProbeUntilTerminated) {
  TemporaryDirectory folder;
  const std::string database = (folder.path() / "d.sqlite3").string();
  // The pipe carries the child's standard output. Both ends close on exec, but the copy made by
  // dup2 does not, so the program keeps just its standard output. The parent closes its write end
  // after the fork; otherwise read would not report the end when the child exits.
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child enters here. If exec fails it leaves through _exit with 127, which skips the
  // test program's own exit handlers and keeps the child from running the remaining tests.
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::execl(YUNFAN_DEVSERVER_PROGRAM, YUNFAN_DEVSERVER_PROGRAM, "--listen", "127.0.0.1:0",
            "--probe-listen", "127.0.0.1:0", "--db", database.c_str(), "--release", "2000001:2.0.1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  // Kills the child if an assertion below ends the test early.
  struct Reaper {
    // Zero means the child has been collected already. The destructor must then do nothing: kill
    // with pid 0 would signal the test's whole process group.
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  // Reads the announced addresses; the child prints them once it is listening.
  std::string printed;
  char buffer[512];
  // The probe's address contains "generate_204", so its arrival ends the reading. The loop also
  // ends if nothing comes for 10 s, or at the end of the pipe when the child has exited; the port
  // checks below then fail and show what was printed.
  while (printed.find("generate_204") == std::string::npos) {
    pollfd ready{output[0], POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t count = ::read(output[0], buffer, sizeof buffer);
    if (count <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(output[0]);
  const auto port_after = [&](const std::string& prefix) {
    const std::size_t at = printed.find(prefix);
    return at == std::string::npos ? -1 : std::atoi(printed.c_str() + at + prefix.size());
  };
  const int port = port_after("http://127.0.0.1:");
  const int probe_port = port_after("https://127.0.0.1:");
  EXPECT_GT(port, 0) << printed;
  EXPECT_GT(probe_port, 0) << printed;

  // The port checks above are not fatal, so each request is made only if its port was found.
  if (port > 0) {
    httplib::Client client("127.0.0.1", port);
    const auto manifest = client.Get("/releases/windows/latest.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(json::parse(manifest->body).at("versionCode"), 2000001);
  }
  if (probe_port > 0) {
    // The authority file lies in the database's folder, where the program itself has put it.
    EXPECT_EQ(ProbeStatus(probe_port, folder.path() / "probe-ca.pem"), 204);
  }

  // Termination has to be orderly: the process must return from main or call exit with 0. Death by
  // the signal itself would make WIFEXITED false.
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // waitpid has released the pid, and the system may give it to another process, so the reaper
  // must not signal it any more.
  reaper.pid = 0;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// An address open to other machines is refused with exit code 2, which differs from the 1 of
// failed commands.
TEST(DevServerCommandTest, RefusesToListenBeyondLoopback) {
  TemporaryDirectory folder;
  // The command goes through the shell, so program and database paths are quoted in case they
  // contain spaces. The error text is dropped to keep the test's output readable.
  const std::string command = std::string("'") + YUNFAN_DEVSERVER_PROGRAM +
                              "' --listen 0.0.0.0:0 --db '" +
                              (folder.path() / "d.sqlite3").string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Runs the probe inside the test process. The same server answers a client that trusts its
// authority and fails for one that trusts another, so the difference lies in the certificate check
// alone.
TEST(ProbeServerTest, AnswersTheProbeForClientsTrustingItsAuthorityOnly) {
  TemporaryDirectory folder;
  const devserver::ProbeCertificates files = devserver::EnsureProbeCertificates(folder.path());
  struct stat key_status {};
  ASSERT_EQ(::stat(files.private_key.c_str(), &key_status), 0);
  // The mask keeps the permission bits and drops the file type. 0600 lets only the owner read or
  // write the private key.
  EXPECT_EQ(key_status.st_mode & 0777, 0600u);

  devserver::ProbeServer probe(files);
  // Port 0 lets the system choose a free one. Bind comes before serving, so the real port is known
  // when the first client connects.
  const int port = probe.Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  probe.ServeInBackground();
  EXPECT_EQ(ProbeStatus(port, files.authority), 204);

  // A later start keeps the same authority, so a trusted file stays valid.
  const auto before = std::filesystem::last_write_time(files.authority);
  // The path alone would be the same for a rewritten file, so the write time is compared as well.
  EXPECT_EQ(devserver::EnsureProbeCertificates(folder.path()).authority, files.authority);
  EXPECT_EQ(std::filesystem::last_write_time(files.authority), before);

  TemporaryDirectory other;
  // A second folder gets an authority of its own. The server is still up, so -1 means that the
  // client rejected its certificate.
  EXPECT_EQ(ProbeStatus(port, devserver::EnsureProbeCertificates(other.path()).authority), -1);
}

// Two checks apply before a route does its work: the Host header must name the server, and a body
// must be declared as JSON. The refusals are 421 and 415.
TEST_F(DevServerTest, RefusesForeignHostsAndBodiesNotDeclaredJson) {
  httplib::Client client(server.BaseUrl());
  const auto rebound = client.Get("/api/v1/countries", {{"Host", "attacker.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 421);
  // The body is valid JSON for this route; only the declared type is wrong, so 415 does not come
  // from parsing.
  const auto form = client.Post("/dev/redeem-codes", R"({"days":30})", "text/plain");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415);
  EXPECT_EQ(json::parse(form->body).at("code"), "unsupported_media_type");
}

// Creating the database must leave a file that only its owner can read or write. The server lives
// in a block of its own, so it is destroyed before the file is looked at.
TEST(DevServerDatabaseTest, DatabaseFileIsOwnerOnly) {
  TemporaryDirectory folder;
  const auto path = folder.path() / "owner-only.sqlite3";
  { devserver::DevServer server(path.string(), devserver::ServiceOptions{}); }
  struct stat status {};
  // stat has to succeed first: a missing file would leave the zeroed status and a misleading mode
  // of 0.
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace yunfan::testing
