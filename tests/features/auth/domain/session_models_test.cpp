/*
 * Checks how the signed-in user and the session tokens are read from JSON and written back.
 * Reading accepts alternative key names and raises a fixed FormatException text per type for
 * unusable input; writing gives a single form. Expected output is compared as dumped text, so
 * member order and the timestamp format count as well as the values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"
#include "features/auth/domain/current_user.h"
#include "features/auth/domain/session_tokens.h"

namespace {

using nlohmann::json;

struct UserCase {
  const char* name;
  const char* payload;
  const char* written;  // toJson of the read user, or nullptr when reading must fail
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UserCase& c, std::ostream* os) {
  *os << c.name;
}

class CurrentUserFromJson : public ::testing::TestWithParam<UserCase> {};

TEST_P(CurrentUserFromJson, ReadsTheFirstKeyWhoseValueCounts) {
  const UserCase& c = GetParam();
  const json payload = json::parse(c.payload);
  if (c.written == nullptr) {
    try {
      CurrentUser::fromJson(payload);
      FAIL() << "no exception";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), "Invalid current user payload.");
    }
    return;
  }
  EXPECT_EQ(CurrentUser::fromJson(payload).toJson().dump(), c.written);
}

// Full shows the time conversion: 08:00 at +08:00 is written as 00:00 UTC with milliseconds. In
// the third row a number under id, a number under plan_id and an unparseable expires_at are each
// passed over for the second key, and a null status is left out of the output. Without an email
// string, reading fails.
INSTANTIATE_TEST_SUITE_P(
    Payloads, CurrentUserFromJson,
    ::testing::Values(
        UserCase{
            "Full",
            R"({"id":"u1","email":"a@b.c","status":"active","plan_id":"pro",
                     "expires_at":"2030-06-01T08:00:00+08:00"})",
            R"({"id":"u1","email":"a@b.c","status":"active","plan_id":"pro","expires_at":"2030-06-01T00:00:00.000Z"})"},
        UserCase{"MinimalWritesOnlyWhatIsPresent", R"({"user_id":"u2","email":"a@b.c"})",
                 R"({"id":"u2","email":"a@b.c"})"},
        UserCase{
            "WrongTypesFallToTheNextKey",
            R"({"id":7,"user_id":"u3","email":"a@b.c","plan_id":5,"planId":"basic",
                     "expires_at":"soon","expiresAt":"2030-01-02T03:04:05.006Z","status":null})",
            R"({"id":"u3","email":"a@b.c","plan_id":"basic","expires_at":"2030-01-02T03:04:05.006Z"})"},
        UserCase{"WithoutEmail", R"({"id":"u1"})", nullptr},
        UserCase{"EmailOfTheWrongType", R"({"id":"u1","email":["a@b.c"]})", nullptr},
        UserCase{"NotAnObject", R"(["u1","a@b.c"])", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Key styles may mix within one payload. Whole seconds gain .000 on writing, and the written form
// has to read back as an equal value.
TEST(SessionTokens, ReadsEitherKeyStyleAndWritesTheSnakeCaseForm) {
  const SessionTokens tokens = SessionTokens::fromJson(json::parse(
      R"({"accessToken":"a","refresh_token":"r","access_expires_at":"2030-01-01T00:00:00Z"})"));
  EXPECT_EQ(
      tokens.toJson().dump(),
      R"({"access_token":"a","refresh_token":"r","access_expires_at":"2030-01-01T00:00:00.000Z"})");
  EXPECT_EQ(SessionTokens::fromJson(tokens.toJson()), tokens);
}

TEST(SessionTokens, AMissingOrUnparseableMemberFailsReading) {
  for (const char* payload :
       {R"({"access_token":"a","refresh_token":"r"})",
        R"({"access_token":"a","refresh_token":1,"access_expires_at":"2030-01-01T00:00:00Z"})",
        R"({"access_token":"a","refresh_token":"r","access_expires_at":"tomorrow"})"}) {
    try {
      SessionTokens::fromJson(json::parse(payload));
      // ADD_FAILURE, unlike FAIL, doesn't return, so the remaining payloads are still tried.
      ADD_FAILURE() << "no exception for " << payload;
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), "Invalid session token payload.");
    }
  }
}

// Passing nullopt for the plan drops "pro"; it doesn't mean keep the present value.
TEST(CurrentUser, CopyWithReplacesBothSubscriptionFieldsEvenByNothing) {
  const CurrentUser user("u1", "a@b.c", "active", "pro", QDateTime::currentDateTimeUtc());
  const QDateTime later(QDate(2031, 1, 1), QTime(0, 0), Qt::UTC);
  const CurrentUser renewed = user.copyWith(later, std::nullopt);
  EXPECT_EQ(renewed, CurrentUser("u1", "a@b.c", "active", std::nullopt, later));
}

}  // namespace
