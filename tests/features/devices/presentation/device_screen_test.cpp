/*
 * Drives the device page by clicks and keys and checks its texts, its dialogs and the list it
 * keeps. The fixture registers an account on a development server, fills its device slots and
 * hands the page load and remove actions that use a real repository. Flags in the fixture make
 * those actions fail or run slowly, and counters record what they did. The last test needs no
 * server and feeds the page fixed JSON, to reach states such as a list over its limit.
 */
#include "features/devices/presentation/device_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "core/utils/event_loop_waits.h"
#include "features/devices/data/device_repository.h"
#include "features/devserver_process.h"
#include "features/screen_test_support.h"
#include "shared/widgets/icon_button.h"
#include "support/screenshot.h"

namespace yunfan::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The open dialog of the application whose title is `title`, or null.
QDialog* openDialog(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    // Closed dialogs can still be among the top-level widgets, so the visibility check keeps an
    // earlier dialog with the same title from being returned.
    if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title) return dialog;
  }
  return nullptr;
}

// The dialog must contain a label named ConfirmDialogText, because the result of the search is
// used without a check.
QString dialogText(QDialog& dialog) {
  return dialog.findChild<QLabel*>(QStringLiteral("ConfirmDialogText"))->text();
}

// Collects the remove buttons of the cards shown, in the order findChildren gives them. Both
// captions count because a device whose removal is pending offers 重试移除 instead of 移除. The tests
// pick a device by its index in this list, so a change in card order changes what they click.
QList<QPushButton*> removeButtons(const QWidget& page) {
  QList<QPushButton*> buttons;
  for (QPushButton* button : page.findChildren<QPushButton*>()) {
    if (button->isVisibleTo(&page) && (button->text() == QStringLiteral("移除") ||
                                       button->text() == QStringLiteral("重试移除"))) {
      buttons << button;
    }
  }
  return buttons;
}

// Holds the server, the account and the switches that the page's actions read each time they run,
// so a test can change the outcome between two clicks. The actions capture this, so a page must
// not outlive the fixture.
class DeviceScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepareScreenTest();
    // This installation is the one the session was opened on.
    account = server.registerAccount("devices@example.com", "this-installation");
    // Each name is the first five characters of the id, lapto and phone, which is why the dialog
    // text below says lapto. Together the two bindings use up the limit of two before a page
    // opens.
    for (const char* other : {"laptop-0001", "phone-000000000002"}) {
      EXPECT_EQ(
          server
              .call("POST", "/api/v1/devices/current",
                    json{{"device_id", other}, {"device_name", std::string(other).substr(0, 5)}},
                    account.accessToken)
              .status,
          200);
    }
  }

  // The flow's actions: bind this installation, then list; remove through the repository. The
  // page's repository is shared with the actions, so it outlives a request the page left.
  DeviceScreen::Actions actions() {
    // The local copy lets the lambdas hold a share of their own. Captures live in the lambda
    // object and not in the coroutine, so the Actions must stay alive while a load or removal is
    // running.
    auto repository = this->repository;
    const QString token = account.accessToken;
    return {
        .load = [this, repository, token]() -> QCoro::Task<DeviceSnapshot> {
          // Counted before the failure check, so failed loads are included.
          ++loads;
          if (failLoads) throw AppException(AppExceptionType::network, QStringLiteral("offline"));
          // Binding comes before listing so that the list already shows this installation when a
          // slot was free. A full membership must not throw here, or the page would get no list at
          // all.
          co_await repository->bindCurrent(token, QStringLiteral("this-installation"),
                                           QStringLiteral("windows 设备"));
          co_return co_await repository->list(token);
        },
        .remove = [this, repository, token](BoundDevice device) -> QCoro::Task<void> {
          // The delay comes before both outcomes, which gives a test time to see the page busy
          // whether the removal then works or fails.
          co_await sleepFor(removalDelay);
          if (failRemovals)
            throw AppException(AppExceptionType::network, QStringLiteral("offline"));
          co_await repository->remove(token, device.deviceId());
          // Reached only if the repository call did not throw, so removed holds confirmed removals
          // only.
          removed << device.deviceId();
        },
        .onBack = [] {},
    };
  }

  DevServerProcess server;
  DevServerProcess::Account account;
  // Reads the server's address while the fixture is being built, so it must stay declared after
  // server.
  std::shared_ptr<DeviceRepository> repository =
      std::make_shared<DeviceRepository>(server.baseUrl());
  int loads = 0;
  bool failLoads = false;
  bool failRemovals = false;
  std::chrono::milliseconds removalDelay = 0ms;
  QStringList removed;
};

TEST_F(DeviceScreenTest, AFullMembershipFreesASlotWhenTheUserRemovesADevice) {
  DeviceScreen page(actions());
  page.resize(640, 760);
  page.show();
  // A snapshot alone is not enough: the remove buttons are disabled while the page is busy, and a
  // click on them would do nothing.
  ASSERT_TRUE(eventually([&] { return page.snapshot().has_value() && !page.isBusy(); }));
  // The limit of two is reached, so this installation could not be bound.
  EXPECT_TRUE(showsText(page, QStringLiteral("已绑定 2 / 2 台")));
  EXPECT_TRUE(
      showsText(page, QStringLiteral("本机尚未绑定 VPN，将在有可用名额时随首次连接绑定。")));
  EXPECT_TRUE(showsText(page, QStringLiteral("第三台设备可以登录查看账户，需先移除旧设备才能连接 "
                                             "VPN。卸载重装可能产生新的设备标识。")));
  EXPECT_TRUE(showsText(page, QStringLiteral("标识：00000002")));
  // Only the last eight characters of an id are shown, so laptop-0001 becomes top-0001.
  EXPECT_TRUE(showsText(page, QStringLiteral("标识：top-0001")));
  QTest::qWait(50);
  saveScreenshot(page, QStringLiteral("devices-full"));

  // Removing the laptop asks first; cancelling does nothing.
  QList<QPushButton*> buttons = removeButtons(page);
  ASSERT_EQ(buttons.size(), 2);
  buttons[0]->click();
  // Looked up straight after the click, so the dialog must open without an event loop of its own;
  // with exec(), click() would not return until the dialog was closed.
  QDialog* dialog = openDialog(QStringLiteral("移除设备"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialogText(*dialog),
            QStringLiteral("这将撤销“lapto”的登录会话和所有节点凭据，完成后释放一个名额。"));
  visibleButton(*dialog, QStringLiteral("取消"))->click();
  QTest::qWait(50);
  EXPECT_TRUE(removed.isEmpty());

  // Confirmed: while it runs everything rests, then the card goes and the reload binds us.
  removalDelay = 300ms;
  removeButtons(page)[0]->click();
  dialog = openDialog(QStringLiteral("移除设备"));
  ASSERT_NE(dialog, nullptr);
  visibleButton(*dialog, QStringLiteral("确认移除"))->click();
  ASSERT_TRUE(eventually([&] { return page.isBusy(); }));
  for (QPushButton* button : removeButtons(page)) EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(page.findChild<IconButton*>(QStringLiteral("RefreshButton"))->isEnabled());
  ASSERT_TRUE(eventually([&] { return !page.isBusy(); }));
  EXPECT_EQ(removed, QStringList{QStringLiteral("laptop-0001")});
  // One load when the page opened and one after the confirmed removal; the cancelled one adds
  // none.
  EXPECT_EQ(loads, 2);
  // The count stays at two because the reload's bindCurrent takes the slot the laptop left: 2 - 1
  // + 1 = 2. The current-device text below shows that the newcomer is this installation.
  ASSERT_EQ(page.snapshot()->devices.size(), 2);
  EXPECT_TRUE(showsText(page, QStringLiteral("已绑定 2 / 2 台")));
  EXPECT_TRUE(showsText(page, QStringLiteral("当前设备")));
  EXPECT_FALSE(
      showsText(page, QStringLiteral("本机尚未绑定 VPN，将在有可用名额时随首次连接绑定。")));
  EXPECT_FALSE(page.message().has_value());
  QTest::qWait(50);
  saveScreenshot(page, QStringLiteral("devices"));
}

// Goes through the failures in one sitting, each step starting from the list and message the last
// one left: a removal that fails, one that works but whose reload fails, a reload that fails, and
// one that works.
TEST_F(DeviceScreenTest, FailuresKeepTheListAndOfferAReload) {
  DeviceScreen page(actions());
  page.show();
  ASSERT_TRUE(eventually([&] { return page.snapshot().has_value() && !page.isBusy(); }));

  // An unconfirmed removal keeps the device.
  failRemovals = true;
  // Index 1 is the phone, which is why the laptop is the device left further down.
  removeButtons(page)[1]->click();
  visibleButton(*openDialog(QStringLiteral("移除设备")), QStringLiteral("确认移除"))->click();
  ASSERT_TRUE(eventually([&] { return page.message().has_value(); }));
  EXPECT_EQ(*page.message(), QStringLiteral("尚未完成移除确认，暂保留设备记录。请重新加载确认结果；"
                                            "若登录已失效，请重新登录后继续移除。"));
  EXPECT_EQ(page.snapshot()->devices.size(), 2);

  // A removal confirmed by the service takes the card off even when the reload then fails.
  failRemovals = false;
  failLoads = true;
  removeButtons(page)[1]->click();
  visibleButton(*openDialog(QStringLiteral("移除设备")), QStringLiteral("确认移除"))->click();
  // removed grows before the reload has ended, so the wait also asks for an idle page. The message
  // is then the one for the failed reload and no longer the one from the failed removal.
  ASSERT_TRUE(eventually([&] { return removed.size() == 1 && !page.isBusy(); }));
  EXPECT_EQ(*page.message(), QStringLiteral("设备已移除，但最新列表暂时无法读取，请重新加载。"));
  // No new list arrived, so the page itself took the phone out of the list it had: 2 - 1 = 1.
  ASSERT_EQ(page.snapshot()->devices.size(), 1);
  EXPECT_EQ(page.snapshot()->devices[0].deviceId(), QStringLiteral("laptop-0001"));

  // A failed load keeps the last list; "重新加载" tries again.
  QTest::keyClick(&page, Qt::Key_F5);
  ASSERT_TRUE(eventually([&] { return !page.isBusy(); }));
  EXPECT_EQ(*page.message(), QStringLiteral("暂时无法读取设备，请检查网络后重试。"));
  EXPECT_EQ(page.snapshot()->devices.size(), 1);
  failLoads = false;
  visibleButton(page, QStringLiteral("重新加载"))->click();
  ASSERT_TRUE(eventually([&] { return !page.message().has_value() && !page.isBusy(); }));
  // This load works and binds the installation into the free slot, so the list grows from one back
  // to two.
  EXPECT_EQ(page.snapshot()->devices.size(), 2);
}

TEST(DeviceScreenTexts, ShowTheLimitIdentifiersNamesAndPendingRemovals) {
  prepareScreenTest();
  // Three devices against a limit of two, with one blank name, one pending removal, and the
  // current flag given once as a string and once as a real boolean.
  const json payload = {
      {"max_devices", 2},
      {"devices", json::array({
                      {{"device_id", "abc123"}, {"device_name", "   "}, {"is_current", "true"}},
                      {{"device_id", "0123456789abcdef0123456789abcdef0123"},
                       {"device_name", "办公室"},
                       {"removal_pending", true},
                       {"created_at", "2025-03-01T01:05:00Z"}},
                      {{"device_id", "third"}, {"device_name", "家里"}, {"is_current", true}},
                  })}};
  DeviceScreen page(DeviceScreen::Actions{
      .load = [payload]() -> QCoro::Task<DeviceSnapshot> {
        co_return DeviceSnapshot::fromJson(payload);
      },
      // Nothing is removed here.
      .remove = [](BoundDevice) -> QCoro::Task<void> { co_return; },
      .onBack = [] {},
  });
  page.show();
  ASSERT_TRUE(eventually([&] { return page.snapshot().has_value(); }));
  EXPECT_TRUE(showsText(page, QStringLiteral("已绑定 3 / 2 台")));
  EXPECT_TRUE(showsText(
      page, QStringLiteral("当前绑定数量超过上限，请自行移除旧设备。已有设备不会被随机移除。")));
  EXPECT_TRUE(showsText(page, QStringLiteral("设备")));
  EXPECT_TRUE(showsText(page, QStringLiteral("标识：abc123")));
  // The 36-character id is cut to its last eight characters, while abc123 is shorter than that and
  // is shown whole.
  EXPECT_TRUE(showsText(page, QStringLiteral("标识：cdef0123")));
  EXPECT_TRUE(showsText(page, QStringLiteral("移除未完成，仍占用名额")));
  EXPECT_NE(visibleButton(page, QStringLiteral("重试移除")), nullptr);
  EXPECT_TRUE(showsText(page, QStringLiteral("最近记录：暂无记录")));
  // The expected text is built with dateText itself, so this line checks that the time is shown at
  // all; the format is pinned by the fixed date below.
  EXPECT_TRUE(showsText(page, QStringLiteral("绑定时间：") +
                                  DeviceScreen::dateText(QDateTime::fromString(
                                      QStringLiteral("2025-03-01T01:05:00Z"), Qt::ISODate))));
  // The string "true" is not the current device; only "家里" is.
  EXPECT_EQ(std::count_if(page.snapshot()->devices.begin(), page.snapshot()->devices.end(),
                          [](const BoundDevice& d) { return d.isCurrent(); }),
            1);
  EXPECT_FALSE(
      showsText(page, QStringLiteral("本机尚未绑定 VPN，将在有可用名额时随首次连接绑定。")));
  // The input is already local time, so the text is the same in any time zone. Hours and minutes
  // are padded to two digits.
  EXPECT_EQ(DeviceScreen::dateText(QDateTime(QDate(2025, 3, 1), QTime(9, 5), Qt::LocalTime)),
            QStringLiteral("2025-03-01 09:05"));

  // Removing this installation warns that it signs this machine out.
  const QList<QPushButton*> buttons = removeButtons(page);
  ASSERT_EQ(buttons.size(), 3);
  // The third button belongs to 家里, the current device, so the dialog has to show its own warning
  // instead of the one with the device's name.
  buttons[2]->click();
  QDialog* dialog = openDialog(QStringLiteral("移除设备"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialogText(*dialog),
            QStringLiteral("这将撤销本机的登录和 VPN 凭据，并退出本机账户。确定继续？"));
  dialog->reject();
}

}  // namespace
}  // namespace yunfan::testing
