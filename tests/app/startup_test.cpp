#include "app/startup.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "features/auth/domain/auth_controller.h"
#include "support/scripted_http_server.h"
#include "support/secret_service_test.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using StartupTest = SecretServiceTest;
using Answer = ScriptedHttpServer::Answer;

TEST_F(StartupTest, StartsTheUserInterfaceWhileTheOneControllerRestores) {
  ScriptedHttpServer server;
  ASSERT_EQ(
      AwaitError(keychain->write(
          "auth_session_tokens",
          R"({"access_token":"a","refresh_token":"r","access_expires_at":"2030-01-01T00:00:00Z"})")),
      nullptr);
  server.script("GET", "/api/v1/me", Answer{.body = R"({"id":"u1","email":"u@example.com"})"});
  ASSERT_EQ(sharedAuthController(), nullptr);

  std::optional<AuthStatus> statusAtFirstFrame;
  bootstrap(StartupSettings{server.baseUrl(), keychain},
            [&] { statusAtFirstFrame = sharedAuthController()->state().status; });
  AuthController* controller = sharedAuthController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(statusAtFirstFrame, AuthStatus::authenticating);
  EXPECT_TRUE(controller->isBootstrapping());

  bool mountedAgain = false;
  bootstrap(StartupSettings{server.baseUrl(), keychain}, [&] { mountedAgain = true; });
  EXPECT_TRUE(mountedAgain);
  EXPECT_EQ(sharedAuthController(), controller);

  AwaitValue(qCoro(controller, &AuthController::changed));
  EXPECT_EQ(controller->state().status, AuthStatus::authenticated);
  EXPECT_EQ(server.requestLines(), std::vector<std::string>{"GET /api/v1/me"});
}

}  // namespace
}  // namespace yunfan::testing
