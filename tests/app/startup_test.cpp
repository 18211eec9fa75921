/*
 * Checks that start-up shows the user interface without waiting for the stored session to be
 * restored. A token set is placed in the keychain and the profile request is scripted, then
 * bootstrap runs twice on the same services. The one AuthController is watched from idle through
 * authenticating to authenticated.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include "app/services/app_services.h"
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
  // The tokens must be stored before bootstrap runs, or there would be no session to restore.
  ASSERT_EQ(
      AwaitError(keychain->write(
          "auth_session_tokens",
          R"({"access_token":"a","refresh_token":"r","access_expires_at":"2030-01-01T00:00:00Z"})")),
      nullptr);
  server.script("GET", "/api/v1/me", Answer{.body = R"({"id":"u1","email":"u@example.com"})"});
  AppServices services(AppSettings{server.baseUrl(), keychain});
  AuthController* controller = &services.authController();
  // The root makes the one controller; only start-up begins the restore.
  ASSERT_FALSE(controller->isBootstrapping());

  std::optional<AuthStatus> statusAtFirstFrame;
  bootstrap(services, [&] { statusAtFirstFrame = services.authController().state().status; });
  // The optional is filled only by the mount callback, so this also proves that bootstrap called
  // it before returning.
  EXPECT_EQ(statusAtFirstFrame, AuthStatus::authenticating);
  EXPECT_TRUE(controller->isBootstrapping());

  bool mountedAgain = false;
  bootstrap(services, [&] { mountedAgain = true; });
  EXPECT_TRUE(mountedAgain);
  EXPECT_EQ(&services.authController(), controller);

  AwaitValue(qCoro(controller, &AuthController::changed));
  EXPECT_EQ(controller->state().status, AuthStatus::authenticated);
  // One request after two bootstraps shows that the second call did not start another restore.
  EXPECT_EQ(server.requestLines(), std::vector<std::string>{"GET /api/v1/me"});
}

}  // namespace
}  // namespace yunfan::testing
