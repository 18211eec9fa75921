/*
 * Drives the update controller through automatic and manual checks, dismissals, failures and
 * disposal, with the network replaced by a scripted server and time by a settable clock. A check
 * reads the installed build, fetches the manifest and compares version codes; throttling and a
 * stored dismissal can end an automatic check early as skipped. The fixture shares one secure
 * store among the controllers it makes, so a new controller sees what an earlier one saved. Tests
 * move `now` forward to cross the six-hour throttle and the one-day dismissal, and count server
 * requests to tell a skipped check from a fetched one.
 */
#include "features/updates/domain/update_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/updates/data/release_hosts.h"
#include "features/updates/domain/release_platform.h"
#include "support/failing_secure_store.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using Answer = ScriptedHttpServer::Answer;

// The controller reads the manifest of the platform it was built for.
const ReleasePlatform kPlatform = ReleasePlatform::current();
// Taken from the platform entry rather than written out, so the same tests run on Windows and
// Linux builds.
const std::string kPath = kPlatform.manifestPath.toStdString();
constexpr char kDismissalKey[] = "windows_update_dismissal";

// Builds a manifest that is valid for the current platform apart from the version code passed in,
// so tests choose between a newer, equal or invalid release by that number alone. The file
// extension in the URL has to suit the platform, and the hash is 64 hexadecimal digits long.
std::string Manifest(int versionCode) {
  const std::string name = kPlatform.name.toStdString();
  const std::string installer = name == "windows" ? "yunfan-windows-1.exe" : "yunfan-linux-1.deb";
  return R"({"schemaVersion":1,"platform":")" + name + R"(","applicationId":")" +
         kPlatform.applicationId.toStdString() + R"(","versionCode":)" +
         std::to_string(versionCode) + R"(,"versionName":"1.2.0","sizeBytes":1,"sha256":")" +
         std::string(64, 'a') +
         R"(","releaseNotes":[],"downloadUrl":"https://download.example.test/releases/)" + name +
         "/" + installer + R"("})";
}

class UpdateControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.baseUrl().isEmpty());
    // Release 120 is above the default installed build 100, so a check finds an update unless a
    // test changes either number.
    server.script("GET", kPath, Answer{.body = Manifest(120)});
  }

  // A controller over the real manifest fetch and store access, with a fixed clock and
  // installed build.
  std::unique_ptr<UpdateController> MakeController(QString buildNumber = "100") {
    auto collaborators = UpdateController::Collaborators::standard(
        store, ReleaseHosts{server.baseUrl(), "download.example.test"});
    // The build number is held by the lambda object and not by the coroutine it starts, so the
    // lambda has to stay alive while the coroutine reads it.
    collaborators.installed = [buildNumber]() -> QCoro::Task<InstalledVersion> {
      co_return InstalledVersion::parse("1.0.0", buildNumber);
    };
    // Reads the fixture's `now` on each call, so assigning to it moves time for controllers
    // already made. A controller must not outlive the fixture.
    collaborators.clock = [this] { return now; };
    return std::make_unique<UpdateController>(std::move(collaborators));
  }

  UpdateResult Check(UpdateController& controller, UpdateCheckTrigger trigger) {
    return AwaitValue(controller.check(trigger));
  }

  // Counts requests since the fixture was built, across all controllers of the test.
  std::size_t Fetches() const { return server.requests().size(); }

  ScriptedHttpServer server;
  // Shared with every controller from MakeController, which is how a dismissal outlives the
  // controller that wrote it.
  std::shared_ptr<FailingSecureStore> store = std::make_shared<FailingSecureStore>();
  QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(8, 0));
};

TEST_F(UpdateControllerTest, ThrottlesAutomaticChecksButNeverManualOnes) {
  auto controller = MakeController();
  int changes = 0;
  QObject::connect(controller.get(), &UpdateController::changed, [&changes] { ++changes; });
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::available);
  // One signal when the check starts and one when it ends.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(controller->isChecking());

  // One second short of six hours: the check ran at 08:00:00 and the clock now shows 13:59:59.
  now = now.addSecs(6 * 3600 - 1);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::skipped);
  EXPECT_EQ(Fetches(), 1u);
  // A throttled check raises no signal, as it never enters the checking state.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::available);
  EXPECT_EQ(Fetches(), 2u);

  // The manual check restarted the throttle.
  now = now.addSecs(6 * 3600 - 1);
  // The manual check ran at 13:59:59, so at 19:59:58 the automatic one is still too early. One
  // second later exactly six hours have passed and it runs.
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::skipped);
  now = now.addSecs(1);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::available);
  EXPECT_EQ(Fetches(), 3u);
}

TEST_F(UpdateControllerTest, WithholdsADismissedReleaseFromAutomaticChecksForADay) {
  auto first = MakeController();
  ASSERT_EQ(Check(*first, UpdateCheckTrigger::automatic), UpdateResult::available);
  ASSERT_TRUE(AwaitWithin(first->dismiss()));
  // The record pairs the dismissed version code with the local time of dismissal, written to the
  // millisecond without a zone.
  const auto record = nlohmann::json::parse(store->values.value(kDismissalKey).toStdString());
  EXPECT_EQ(record.at("code"), 120);
  EXPECT_EQ(record.at("at"), "2030-01-01T08:00:00.000");

  // Fresh controllers, as after a restart: the record comes from the store.
  now = now.addSecs(23 * 3600);
  // Each controller here is new and has no earlier check to throttle it, so a skip can only come
  // from the dismissal. At 23 hours it holds for automatic checks and not for manual ones; at
  // exactly 24 hours it has lapsed.
  EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::automatic), UpdateResult::skipped);
  EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::manual), UpdateResult::available);
  now = now.addSecs(3600);
  EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::automatic), UpdateResult::available);

  // A newer release than the dismissed one is offered at once.
  now = now.addSecs(-3600);
  // Back at 23 hours, where release 120 would be withheld; code 121 does not match the record and
  // gets through.
  server.script("GET", kPath, Answer{.body = Manifest(121)});
  EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::automatic), UpdateResult::available);
}

TEST_F(UpdateControllerTest, IgnoresAnUnreadableDismissalRecord) {
  // Broken JSON, JSON that is not an object, and a code stored as text. The last one names release
  // 120 at the current time, so it would withhold the update if the text were taken as a number.
  for (const char* record : {"{not json", "[]", R"({"code":"120","at":"2030-01-01T08:00:00"})"}) {
    store->values.insert(kDismissalKey, record);
    EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::automatic), UpdateResult::available)
        << record;
  }
  // A failing read counts as no dismissal and does not fail the check.
  store->failReads = true;
  EXPECT_EQ(Check(*MakeController(), UpdateCheckTrigger::automatic), UpdateResult::available);
}

TEST_F(UpdateControllerTest, KeepsADismissalInMemoryWhenTheStoreRefusesIt) {
  auto controller = MakeController();
  ASSERT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::available);
  // Set after the check, so the write made by the dismissal is the one that fails.
  store->failWrites = true;
  ASSERT_TRUE(AwaitWithin(controller->dismiss()));
  // Seven hours is past the throttle, so the skip that follows is due to the dismissal kept by
  // this same controller.
  now = now.addSecs(7 * 3600);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::automatic), UpdateResult::skipped);
  EXPECT_FALSE(store->values.contains(kDismissalKey));
}

TEST_F(UpdateControllerTest, ReportsTheInstalledBuildAsCurrent) {
  // An installed build equal to the release (120) or above it (121) is current; an update needs a
  // strictly higher code.
  EXPECT_EQ(Check(*MakeController("120"), UpdateCheckTrigger::manual), UpdateResult::current);
  EXPECT_EQ(Check(*MakeController("121"), UpdateCheckTrigger::manual), UpdateResult::current);
}

TEST_F(UpdateControllerTest, FailsWithoutLosingTheLastRelease) {
  auto controller = MakeController();
  ASSERT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::available);
  // A version code of 0 makes the manifest invalid, while the 500 below fails at the HTTP level.
  // Both end as failed and leave the release found earlier in place.
  server.script("GET", kPath, Answer{.body = Manifest(0)});
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::failed);
  server.script("GET", kPath, Answer{.status = 500});
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::failed);
  ASSERT_TRUE(controller->latestRelease());
  EXPECT_EQ(controller->latestRelease()->versionCode(), 120);
  EXPECT_FALSE(controller->isChecking());
}

TEST_F(UpdateControllerTest, FailsEveryCheckWhenTheBuildNumberIsNotDecimal) {
  auto controller = MakeController("12a");
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::failed);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::failed);
  // No request at all: the installed build is read and refused before the manifest is fetched.
  EXPECT_EQ(Fetches(), 0u);
}

TEST_F(UpdateControllerTest, AListenerMayDestroyTheControllerWhenACheckStarts) {
  auto controller = MakeController();
  // The slot destroys the sender while its check is still under way, so the check must not touch
  // the controller after emitting. It then returns skipped without having sent a request.
  QObject::connect(controller.get(), &UpdateController::changed,
                   [&controller] { controller.reset(); });
  EXPECT_EQ(AwaitValue(controller->check(UpdateCheckTrigger::automatic)), UpdateResult::skipped);
  EXPECT_EQ(controller, nullptr);
  EXPECT_EQ(Fetches(), 0u);
}

TEST_F(UpdateControllerTest, WithholdsResultsAfterDisposalAndStaysSilent) {
  // The delay keeps the first check in flight while the test starts a second one and disposes of
  // the controller.
  server.script("GET", kPath, Answer{.body = Manifest(120), .delay = 300ms});
  auto controller = MakeController();
  int changes = 0;
  QObject::connect(controller.get(), &UpdateController::changed, [&changes] { ++changes; });
  auto running = controller->check(UpdateCheckTrigger::manual);
  // Already true although nothing has been awaited, because the check runs up to its first
  // suspension when called.
  EXPECT_TRUE(controller->isChecking());
  // A second check is skipped while one is running, even a manual one.
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::skipped);
  controller->dispose();
  EXPECT_EQ(AwaitValue(std::move(running)), UpdateResult::skipped);
  // Only the start was signalled; the end of the disposed check stays silent.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Check(*controller, UpdateCheckTrigger::manual), UpdateResult::skipped);
  // Dismissing after disposal completes normally but writes nothing.
  ASSERT_TRUE(AwaitWithin(controller->dismiss()));
  EXPECT_FALSE(store->values.contains(kDismissalKey));
}

}  // namespace
}  // namespace yunfan::testing
