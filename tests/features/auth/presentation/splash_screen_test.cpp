// The splash: the status card through a failed restore and its retry, and the tunnel recovery
// notice as the desktop program's channel answers it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "codec/bridge_contract.h"
#include "codec/in_process_messenger.h"
#include "codec/method_channel.h"
#include "desktop/window/tunnel_recovery_channel.h"
#include "devserver_process.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/splash_screen.h"
#include "features/auth/presentation/tunnel_recovery_notice.h"
#include "features/vpn/platform/tunnel_recovery_query.h"
#include "shared/widgets/progress_ring.h"
#include "support/await_within.h"
#include "support/failing_secure_store.h"
#include "support/page_host.h"
#include "support/screenshot.h"
#include "support/secret_service_test.h"
#include "support/temporary_directory.h"

namespace yunfan::testing {
namespace {

// Shares one in-process messenger and one page host per test. The keychain comes from the base
// class and outlives the controllers a test builds, so a session stored through one AuthController
// can be restored by another.
class SplashScreenTest : public SecretServiceTest {
 protected:
  // A missing widget counts as hidden, so a misspelt name would satisfy every EXPECT_FALSE.
  // Visibility is asked relative to the page, which makes the answer independent of whether the
  // page itself is on screen.
  static bool shown(QWidget* page, const char* name) {
    auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
    return widget != nullptr && widget->isVisibleTo(page);
  }
  // False both when the notice was never created and when it exists but is hidden.
  static bool noticeShown(QWidget* page) {
    auto* text = page->findChild<QLabel*>(QStringLiteral("recoveryText"));
    return text != nullptr && text->isVisibleTo(page);
  }

  // Has two ends: the desktop channel registers on host(), and the recovery question is asked from
  // application().
  InProcessMessenger messenger;
  PageHost host;
};

TEST_F(SplashScreenTest, RetriesAfterARestoreThatFailedOnTheNetwork) {
  TemporaryDirectory folder;
  const std::string database = (folder.path() / "accounts.sqlite3").string();
  // The port is picked before the first server starts and reused for the second one, so baseUrl
  // stays valid across the outage. The database path is shared for the same reason: the account
  // and session must still exist after the restart.
  const int port = DevServerProcess::FreePort();
  QString baseUrl;
  {
    // A session is stored while the service runs; then the service goes away.
    DevServerProcess server(database, port);
    ASSERT_EQ(server.error().toStdString(), "");
    baseUrl = server.baseUrl();
    ASSERT_TRUE(server.RegisterAccount("dee@example.com", "dee password 1"));
    // This controller dies with the block. What it left in the keychain is all that the later
    // controller has to restore from.
    AuthController signIn(baseUrl, keychain);
    AwaitWithin(signIn.login("dee@example.com", "dee password 1"));
    ASSERT_EQ(signIn.state().status, AuthStatus::authenticated);
  }

  TunnelRecoveryChannel desktop(/*recovery_required=*/true);
  desktop.Register(messenger.host());
  AuthController controller(baseUrl, keychain);
  auto* page = host.push(new SplashScreen(controller, [&] { controller.bootstrap(); }));
  // No answer in time is treated as no recovery, so the page always gets a plain bool.
  page->setRecoveryRequired(
      AwaitWithin(askTunnelRecoveryRequired(&messenger.application())).value_or(false));
  EXPECT_EQ(page->statusText(), QStringLiteral("正在准备登录…"));

  // Deliberately not awaited: the restoring state can only be checked before the event loop gets
  // to deliver the failed connection.
  controller.bootstrap();
  EXPECT_EQ(page->statusText(), QStringLiteral("正在恢复登录状态…"));
  EXPECT_TRUE(shown(page, "progress"));
  EXPECT_FALSE(shown(page, "retry"));
  // The recovery flag is already true here, yet the notice stays hidden, because it also needs a
  // restore that failed on the network.
  EXPECT_FALSE(noticeShown(page));

  ASSERT_TRUE(waitUntil([&] { return controller.state().status == AuthStatus::error; }));
  ASSERT_EQ(controller.state().error->type(), AppExceptionType::network);
  EXPECT_EQ(page->statusText(), QStringLiteral("无法连接云帆服务，请检查网络后重试。"));
  EXPECT_FALSE(shown(page, "progress"));
  EXPECT_TRUE(shown(page, "retry"));
  // Polled rather than checked at once, so the notice may appear later than the error text.
  ASSERT_TRUE(waitUntil([&] { return noticeShown(page); }));
  EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("recoveryText"))->text(),
            QStringLiteral("上次 VPN 连接异常中断，云帆已恢复你原来的系统代理设置。"
                           "若仍无法联网，请检查网络后点“重试”。"));
  shoot(host, QStringLiteral("splash_failed"));

  // The service is back: the retry restores the stored session.
  DevServerProcess server(database, port);
  ASSERT_EQ(server.error().toStdString(), "");
  // The click runs the retry callback before returning, so the page must already be back in its
  // restoring state on the next line, with both the button and the notice gone.
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("retry")), Qt::LeftButton);
  EXPECT_EQ(page->statusText(), QStringLiteral("正在恢复登录状态…"));
  EXPECT_FALSE(shown(page, "retry"));
  EXPECT_FALSE(noticeShown(page));
  ASSERT_TRUE(waitUntil([&] { return controller.state().status == AuthStatus::authenticated; }));
  EXPECT_EQ(page->statusText(), QStringLiteral("正在准备连接…"));
  EXPECT_FALSE(shown(page, "retry"));
  shoot(host, QStringLiteral("splash_restoring_done"));
}

TEST_F(SplashScreenTest, AFailureOtherThanTheNetworkOffersRetryWithoutTheNotice) {
  TunnelRecoveryChannel desktop(/*recovery_required=*/true);
  desktop.Register(messenger.host());
  auto store = std::make_shared<FailingSecureStore>();
  // The stored session cannot be read, so bootstrap ends in a storage error even though recovery
  // was required.
  store->failReads = true;
  AuthController controller(QStringLiteral("http://127.0.0.1:9"), store);
  auto* page = host.push(new SplashScreen(controller, [] {}));
  page->setRecoveryRequired(
      AwaitWithin(askTunnelRecoveryRequired(&messenger.application())).value_or(false));
  // Awaited this time, since only the final state matters.
  AwaitWithin(controller.bootstrap());
  ASSERT_EQ(controller.state().status, AuthStatus::error);
  ASSERT_EQ(controller.state().error->type(), AppExceptionType::storage);
  EXPECT_EQ(page->statusText(), QStringLiteral("无法读写本机保存的登录信息，请稍后重试。"));
  EXPECT_TRUE(shown(page, "retry"));
  // Gives a late notice time to turn up; without the pause the null check could pass too early.
  QTest::qWait(50);
  // Looked up by type, which is stricter than being hidden: no notice may exist at all.
  EXPECT_EQ(page->findChild<TunnelRecoveryNotice*>(), nullptr);
}

TEST_F(SplashScreenTest, TheNoticeShowsOnlyForATrueAnswer) {
  enum class Host { recoveryTrue, recoveryFalse, error, text, none };
  struct Case {
    Host host;
    bool shown;
  };
  for (const Case row :
       {Case{Host::recoveryTrue, true}, Case{Host::recoveryFalse, false}, Case{Host::error, false},
        Case{Host::text, false}, Case{Host::none, false}}) {
    // A fresh messenger per row keeps one row's handler from answering the next row's question.
    InProcessMessenger link;
    std::unique_ptr<TunnelRecoveryChannel> desktop;
    // Uses the same channel name as the desktop object, but gets a handler only in the error and
    // text rows.
    MethodChannel channel(link.host(), bridge::kRecoveryChannel);
    switch (row.host) {
      case Host::recoveryTrue:
      case Host::recoveryFalse:
        desktop = std::make_unique<TunnelRecoveryChannel>(row.host == Host::recoveryTrue);
        desktop->Register(link.host());
        break;
      case Host::error:
        channel.SetMethodCallHandler(
            [](MethodCall, MethodReply reply) { reply.Error("failed", "It failed."); });
        break;
      case Host::text:
        // The string "true" is not a boolean, so it has to count as false.
        channel.SetMethodCallHandler(
            [](MethodCall, MethodReply reply) { reply.Success(EncodableValue("true")); });
        break;
      case Host::none:
        break;
    }
    const std::optional<bool> answer = AwaitWithin(askTunnelRecoveryRequired(&link.application()));
    // Checked apart from the value, so a question that never finishes is not mistaken for a false
    // answer.
    ASSERT_TRUE(answer.has_value()) << static_cast<int>(row.host);
    TunnelRecoveryNotice notice(*answer);
    EXPECT_EQ(notice.recoveryRequired(), row.shown) << static_cast<int>(row.host);
    // With a null ancestor Qt falls back to isVisible(), so the true row needs the notice to have
    // shown itself without a parent.
    EXPECT_EQ(notice.isVisibleTo(nullptr), row.shown);
  }
}

}  // namespace
}  // namespace yunfan::testing
