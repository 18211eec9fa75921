// The sign-in, registration and password reset pages, driven by keys and clicks against the
// development account service running as a process.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "devserver_process.h"
#include "features/auth/domain/auth_controller.h"
#include "features/auth/presentation/auth_form_widgets.h"
#include "features/auth/presentation/login_header.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/password_reset_screen.h"
#include "features/auth/presentation/register_screen.h"
#include "shared/theme/light_color_scheme.h"
#include "support/page_host.h"
#include "support/screenshot.h"
#include "support/secret_service_test.h"

namespace yunfan::testing {
namespace {

// Pages act through a real AuthController and the development service, so expected texts are those
// shown after a full round trip. Tests look widgets up by object name; renaming one in a page
// breaks them here.
class SignInScreensTest : public SecretServiceTest {
 protected:
  void SetUp() override {
    SecretServiceTest::SetUp();
    // A fatal failure here stops the set-up, and the test body isn't run against a service that
    // didn't start.
    ASSERT_EQ(server.error().toStdString(), "");
    controller = std::make_unique<AuthController>(server.baseUrl(), keychain);
  }

  // ASSERT macros need a function returning void, so a missing widget is recorded with its name
  // and null goes back to the caller.
  static FormField* field(QWidget* page, const char* name) {
    auto* found = page->findChild<FormField*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QPushButton* button(QWidget* page, const char* name) {
    auto* found = page->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Gives an empty string for a missing label as well as a hidden one. isVisibleTo asks whether
  // the label would show if the page did, so the answer holds for a page that is itself covered by
  // another.
  static QString errorLine(QWidget* page) {
    auto* label = page->findChild<QLabel*>(QStringLiteral("error"));
    return label != nullptr && label->isVisibleTo(page) ? label->text() : QString();
  }
  // Replaces the field's text as a user would: select all, then type.
  static void type(FormField* target, const QString& text) {
    // The selection makes the first key replace the old text. With no text to type there would be
    // no key at all, so Delete removes the selection instead.
    target->edit()->setFocus();
    target->edit()->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(target->edit(), Qt::Key_Delete);
    } else {
      QTest::keyClicks(target->edit(), text);
    }
  }
  bool waitForStatus(AuthStatus status) {
    return waitUntil([&] { return controller->state().status == status; });
  }

  // Members are destroyed in reverse order: the host goes first, then the controller that pages
  // refer to, then the service.
  DevServerProcess server;
  std::unique_ptr<AuthController> controller;
  PageHost host;
};

TEST_F(SignInScreensTest, LoginFormShowsTheRuleMessagesAndSendsNothing) {
  auto* page = host.push(new LoginScreen(
      *controller, [] {}, [](const QString&) {}));
  QSignalSpy changes(controller.get(), &AuthController::changed);
  struct Case {
    QString email, password, emailError, passwordError;
  };
  // Three spaces count as no address, while a one-letter password is enough, since this form has
  // no length rule. An address without @ gets its own message.
  const Case cases[] = {
      {"", "", "请输入邮箱。", "请输入密码。"},
      {"   ", "x", "请输入邮箱。", ""},
      {"user.example.com", "secret", "请输入有效邮箱。", ""},
      {"user@example.com", "", "", "请输入密码。"},
  };
  // One page serves the four rows, so a message left over from the previous row would show up as a
  // mismatch.
  for (const Case& row : cases) {
    type(field(page, "email"), row.email);
    type(field(page, "password"), row.password);
    QTest::mouseClick(button(page, "submit"), Qt::LeftButton);
    EXPECT_EQ(field(page, "email")->errorText(), row.emailError) << row.email.toStdString();
    EXPECT_EQ(field(page, "password")->errorText(), row.passwordError) << row.email.toStdString();
  }
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(SignInScreensTest, AnEditedAddressLosesItsMessageOnBothPages) {
  // The casts give the two page types one element type. The list is built before the first round,
  // so the register page has already been pushed after the login page when the login page is
  // tested.
  for (QWidget* page : {static_cast<QWidget*>(host.push(new LoginScreen(
                            *controller, [] {}, [](const QString&) {}))),
                        static_cast<QWidget*>(host.push(new RegisterScreen(*controller, [] {})))}) {
    SCOPED_TRACE(page->metaObject()->className());
    type(field(page, "email"), QStringLiteral("user.example.com"));
    type(field(page, "password"), QString());
    QTest::mouseClick(button(page, "submit"), Qt::LeftButton);
    ASSERT_EQ(field(page, "email")->errorText(), QStringLiteral("请输入有效邮箱。"));
    ASSERT_EQ(field(page, "password")->errorText(), QStringLiteral("请输入密码。"));
    // Correcting the address clears its message at once; the untouched field keeps its own.
    QTest::keyClicks(field(page, "email")->edit(), QStringLiteral("@"));
    EXPECT_EQ(field(page, "email")->errorText(), QString());
    EXPECT_EQ(field(page, "password")->errorText(), QStringLiteral("请输入密码。"));
    shoot(host, QStringLiteral("edited_address_") +
                    QString::fromLatin1(page->metaObject()->className()).toLower());
  }
}

TEST_F(SignInScreensTest, ShowsTheServersRefusalThenSignsInWithEnter) {
  ASSERT_TRUE(server.RegisterAccount("ann@example.com", "good password 1"));
  auto* page = host.push(new LoginScreen(
      *controller, [] {}, [](const QString&) {}));
  // Looked up by its own type because button() returns a plain QPushButton, which has no isBusy.
  auto* submit = page->findChild<BusyButton*>(QStringLiteral("submit"));

  // Seven characters pass the login form (no length rule); the server refuses them.
  type(field(page, "email"), QStringLiteral("  ann@example.com "));
  type(field(page, "password"), QStringLiteral("short12"));
  QSignalSpy changes(controller.get(), &AuthController::changed);
  QTest::keyClick(field(page, "password")->edit(), Qt::Key_Return);
  // Checked with no wait in between: the key press starts the sign-in and publishes authenticating
  // before it returns.
  ASSERT_EQ(controller->state().status, AuthStatus::authenticating);
  EXPECT_TRUE(submit->isBusy());
  EXPECT_FALSE(field(page, "email")->isEnabled());
  EXPECT_FALSE(button(page, "forgotPassword")->isEnabled());
  // Repeated taps while busy are no-ops, not queued sign-ins.
  QTest::mouseClick(submit, Qt::LeftButton);
  page->submit();
  // Three submits, by Return, click and direct call, give the one change to authenticating.
  EXPECT_EQ(changes.count(), 1);

  ASSERT_TRUE(waitForStatus(AuthStatus::error));
  // The service's code picks the application's own text; its English sentence stays unseen.
  EXPECT_EQ(errorLine(page), QStringLiteral("邮箱或密码错误"));
  EXPECT_FALSE(submit->isBusy());
  EXPECT_EQ(submit->text(), QStringLiteral("登录"));
  shoot(host, QStringLiteral("login_refused"));

  // Typing clears the error.
  type(field(page, "password"), QStringLiteral("good password 1"));
  EXPECT_EQ(controller->state().status, AuthStatus::unauthenticated);
  EXPECT_EQ(errorLine(page), QString());

  QTest::keyClick(field(page, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::authenticated));
  EXPECT_EQ(controller->state().user->email(), QStringLiteral("ann@example.com"));
}

TEST_F(SignInScreensTest, RegistersWithTheCodeMailedByTheServer) {
  auto* page = host.push(new RegisterScreen(*controller, [] {}));
  // The button's caption doubles as progress: 发送验证码 before the first code, 发送中… while sending,
  // 重新发送验证码 once a code has gone out.
  QPushButton* sendCode = button(page, "sendCode");

  // No e-mail: a notice, nothing sent.
  QTest::mouseClick(sendCode, Qt::LeftButton);
  EXPECT_EQ(host.snackBarText(), QStringLiteral("请输入邮箱。"));
  EXPECT_EQ(sendCode->text(), QStringLiteral("发送验证码"));

  type(field(page, "email"), QStringLiteral("bo@example.com"));
  QTest::mouseClick(sendCode, Qt::LeftButton);
  EXPECT_EQ(sendCode->text(), QStringLiteral("发送中…"));
  EXPECT_FALSE(field(page, "email")->isEnabled());
  // A second tap while sending only asks the user to wait.
  QTest::mouseClick(sendCode, Qt::LeftButton);
  EXPECT_EQ(host.snackBarText(), QStringLiteral("验证码发送中，请稍候。"));
  ASSERT_TRUE(waitUntil([&] { return sendCode->text() == QStringLiteral("重新发送验证码"); }));
  EXPECT_EQ(host.snackBarText(), QStringLiteral("验证码已发送，请查收邮箱。"));
  // Three clicks, one mail: the first had no address and the third came while the second was still
  // being sent.
  EXPECT_EQ(server.Mails("bo@example.com").size(), 1u);
  EXPECT_TRUE(field(page, "email")->isEnabled());

  // The full page's code rule counts characters only; seven password characters are too few.
  type(field(page, "code"), QStringLiteral("12345"));
  type(field(page, "password"), QStringLiteral("seven77"));
  QTest::keyClick(field(page, "password")->edit(), Qt::Key_Return);
  EXPECT_EQ(field(page, "code")->errorText(), QStringLiteral("请输入 6 位邮箱验证码。"));
  EXPECT_EQ(field(page, "password")->errorText(), QStringLiteral("密码至少需要 8 个字符。"));
  // Six characters including the space satisfy the form, so the refusal that follows comes from
  // the service.
  type(field(page, "code"), QStringLiteral("12 456"));
  type(field(page, "password"), QStringLiteral("bo password 1"));
  QTest::keyClick(field(page, "password")->edit(), Qt::Key_Return);
  EXPECT_EQ(field(page, "code")->errorText(), QString());
  ASSERT_TRUE(waitForStatus(AuthStatus::error));
  EXPECT_FALSE(errorLine(page).isEmpty());

  // A wrong code uses the mailed one up: ask again, then register with the new one.
  QTest::mouseClick(sendCode, Qt::LeftButton);
  // The mail may be there before the page has its answer, so the caption is awaited as well before
  // going on.
  ASSERT_TRUE(waitUntil([&] { return server.Mails("bo@example.com").size() == 2u; }));
  ASSERT_TRUE(waitUntil([&] { return sendCode->text() == QStringLiteral("重新发送验证码"); }));
  const QString code = QString::fromStdString(server.MailedCode("bo@example.com", "registration"));
  // The leading space makes the input one character too long for the rule, so it has to be dropped
  // for the code to pass.
  type(field(page, "code"), QStringLiteral(" ") + code);
  field(page, "password")->edit()->setFocus();
  shoot(host, QStringLiteral("register"));
  QTest::keyClick(field(page, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::authenticated));
  EXPECT_EQ(controller->state().user->email(), QStringLiteral("bo@example.com"));
  // The registration week.
  EXPECT_TRUE(controller->state().user->expiresAt().has_value());
}

TEST_F(SignInScreensTest, ResetsThePasswordThenSignsInWithTheNewOne) {
  ASSERT_TRUE(server.RegisterAccount("cy@example.com", "old password 1"));
  LoginScreen* login = nullptr;
  PasswordResetScreen* reset = nullptr;
  // Keeps reset pointing at the page opened last; the one before it is closed by then. The
  // callbacks capture locals by reference, so they are valid just within this test.
  const auto openReset = [&](const QString& email) {
    reset = host.push(new PasswordResetScreen(
        server.baseUrl(), [&] { host.pop(); }, email));
  };
  login = host.push(new LoginScreen(
      *controller, [] {}, openReset));
  // A refused sign-in first: going to the reset answers it, so its error does not wait there.
  type(field(login, "email"), QStringLiteral("cy@example.com"));
  type(field(login, "password"), QStringLiteral("forgotten 1"));
  QTest::mouseClick(button(login, "submit"), Qt::LeftButton);
  ASSERT_TRUE(waitForStatus(AuthStatus::error));
  ASSERT_FALSE(errorLine(login).isEmpty());

  // Esc closes the pushed page.
  QTest::mouseClick(button(login, "forgotPassword"), Qt::LeftButton);
  ASSERT_EQ(host.top(), reset);
  QTest::keyClick(reset, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return host.top() == login; }));

  QTest::mouseClick(button(login, "forgotPassword"), Qt::LeftButton);
  ASSERT_EQ(host.top(), reset);
  EXPECT_EQ(field(reset, "email")->text(), QStringLiteral("cy@example.com"))
      << "the address typed on the sign-in page comes along";
  // Reads the text colour from the label's palette, which tells a complaint from a notice in the
  // same line.
  const auto messageColour = [&] {
    return reset->findChild<QLabel*>(QStringLiteral("message"))
        ->palette()
        .color(QPalette::WindowText)
        .rgba();
  };
  struct Case {
    PasswordResetScreen::Action action;
    QString email, code, password, confirmation, message;
  };
  // The second row fixes the order of the checks: the code is missing and "short" has five
  // characters, yet the mismatch is reported first. The last two share a message, one for the
  // missing code, the other for a password of seven characters. The reset rows leave the address
  // empty and no complaint about it appears.
  const Case cases[] = {
      {PasswordResetScreen::Action::request, "nope", "", "", "", "请输入有效邮箱。"},
      {PasswordResetScreen::Action::reset, "", "", "short", "other", "两次输入的密码不一致。"},
      {PasswordResetScreen::Action::reset, "", "", "long enough 1", "long enough 1",
       "请输入重置码和至少 8 位的新密码。"},
      {PasswordResetScreen::Action::reset, "", "123456", "1234567", "1234567",
       "请输入重置码和至少 8 位的新密码。"},
  };
  for (const Case& row : cases) {
    type(field(reset, "email"), row.email);
    type(field(reset, "code"), row.code);
    type(field(reset, "newPassword"), row.password);
    type(field(reset, "confirmation"), row.confirmation);
    QTest::mouseClick(
        button(reset,
               row.action == PasswordResetScreen::Action::request ? "requestReset" : "reset"),
        Qt::LeftButton);
    EXPECT_EQ(reset->message(), row.message);
    EXPECT_EQ(messageColour(), kLightColorScheme.error) << "a complaint reads as one";
    EXPECT_FALSE(reset->isBusy());
  }
  // Correcting a field takes the complaint away.
  type(field(reset, "email"), QStringLiteral("cy@example"));
  EXPECT_EQ(reset->message(), QString());

  type(field(reset, "email"), QStringLiteral("cy@example.com"));
  // Return in the address field runs the request action, not the reset. Both actions share one
  // busy state, which is why the reset button carries the progress caption here.
  QTest::keyClick(field(reset, "email")->edit(), Qt::Key_Return);
  EXPECT_TRUE(reset->isBusy());
  EXPECT_EQ(button(reset, "reset")->text(), QStringLiteral("处理中…"));
  EXPECT_FALSE(button(reset, "requestReset")->isEnabled());
  // A second request while busy is a no-op.
  reset->submit(PasswordResetScreen::Action::request);
  ASSERT_TRUE(waitUntil([&] { return !reset->isBusy(); }));
  EXPECT_EQ(
      reset->message(),
      QStringLiteral("如该邮箱可以找回密码，将收到有效期 15 分钟的重置码，请同时检查垃圾邮件。"));
  EXPECT_EQ(messageColour(), kLightColorScheme.onSurfaceVariant);
  // A third mail would mean the repeated request had gone out.
  EXPECT_EQ(server.Mails("cy@example.com").size(), 2u);  // registration and one reset
  const QString code =
      QString::fromStdString(server.MailedCode("cy@example.com", "password_reset"));
  ASSERT_EQ(code.size(), 6);

  // The service's refusal shows in the message line and the page stays.
  type(field(reset, "code"), code == "000000" ? "111111" : "000000");
  // The wrong code just typed is 000000, or 111111 if the mailed one happens to be 000000, so it
  // can't match by chance. The new password meets the form's rules, which leaves the code as the
  // reason for the refusal.
  type(field(reset, "newPassword"), QStringLiteral("new password 2"));
  type(field(reset, "confirmation"), QStringLiteral("new password 2"));
  QTest::keyClick(field(reset, "confirmation")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !reset->isBusy(); }));
  const QString refusal = reset->message();
  EXPECT_FALSE(refusal.isEmpty());
  EXPECT_NE(refusal, QStringLiteral("操作失败，请稍后再试。"));
  ASSERT_EQ(host.top(), reset);

  // A wrong code may use the mailed one up: ask again and use the new one.
  QTest::mouseClick(button(reset, "requestReset"), Qt::LeftButton);
  // The click sets busy at once, so this wait can't pass too early. Reading the mailed code before
  // the request ends could return the used one.
  ASSERT_TRUE(waitUntil([&] { return !reset->isBusy(); }));
  type(field(reset, "code"),
       QString::fromStdString(server.MailedCode("cy@example.com", "password_reset")));
  type(field(reset, "newPassword"), QStringLiteral("new password 2"));
  type(field(reset, "confirmation"), QStringLiteral("new password 2"));
  shoot(host, QStringLiteral("password_reset"));
  QTest::mouseClick(button(reset, "reset"), Qt::LeftButton);
  // Success closes the page through the callback given to it, so reset must not be used from here
  // on. The notice is shown by the host and outlives the page.
  ASSERT_TRUE(waitUntil([&] { return host.top() == login; }));
  EXPECT_EQ(host.snackBarText(), QStringLiteral("密码已重置，请使用新密码登录。"));
  EXPECT_EQ(errorLine(login), QString()) << "no error of the old password under the notice";

  type(field(login, "email"), QStringLiteral("cy@example.com"));
  type(field(login, "password"), QStringLiteral("old password 1"));
  QTest::keyClick(field(login, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::error));
  // Typing the new password takes the status away from error again, so the wait after it sees the
  // outcome of the second attempt.
  type(field(login, "password"), QStringLiteral("new password 2"));
  QTest::keyClick(field(login, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::authenticated));
}

TEST_F(SignInScreensTest, APageClosedDuringARequestIsLeftAlone) {
  auto* reset = host.push(new PasswordResetScreen(server.baseUrl(), [] {}));
  type(field(reset, "email"), QStringLiteral("gus@example.com"));
  QTest::mouseClick(button(reset, "requestReset"), Qt::LeftButton);
  ASSERT_TRUE(reset->isBusy());
  // Deletes the page while its request is out; the pending answer must not reach a destroyed
  // object.
  delete reset;

  auto* registration = host.push(new RegisterScreen(*controller, [] {}));
  type(field(registration, "email"), QStringLiteral("gus@example.com"));
  QTest::mouseClick(button(registration, "sendCode"), Qt::LeftButton);
  delete registration;

  // The code request still completes in the controller; nothing touches the deleted pages.
  ASSERT_TRUE(
      waitUntil([&] { return !server.MailedCode("gus@example.com", "registration").empty(); }));
  // The mail shows that the service did the work, not that the client has its answer. The pause
  // runs the event loop, so that a late result would appear in the snack bar.
  QTest::qWait(200);
  EXPECT_EQ(host.snackBarText(), QString());
}

TEST_F(SignInScreensTest, AccountCardUsesItsOwnRulesAndFriendlyErrors) {
  struct Friendly {
    std::optional<QString> message, shown;
  };
  // Known service sentences are turned into the card's own words, an unknown one passes through
  // unchanged, and no message stays no message.
  for (const Friendly& row : {
           Friendly{std::nullopt, std::nullopt},
           Friendly{"Password must be at least 8 characters (minimum).", "密码至少 8 位"},
           Friendly{"Invalid email or password.", "邮箱或密码错误"},
           Friendly{"Too many requests.", "Too many requests."},
       }) {
    EXPECT_EQ(LoginHeader::_friendlyAuthErrorMessage(row.message), row.shown);
  }

  ASSERT_TRUE(server.RegisterAccount("eve@example.com", "eve password 1"));
  // Wired as the signed-in flow wires it to the account page.
  auto* card = new LoginHeader(LoginHeaderCallbacks(
      [&](QString email, QString password) { controller->login(email, password); },
      [&](QString email, QString password, QString code) {
        // The task returned by login is dropped above. A QCoro coroutine starts when called and
        // runs on without its task; the outcome comes back through the changed handler below. The
        // code request instead hands its task to the card.
        controller->registerAccount(email, password, code);
      },
      [&](QString email) { return controller->requestRegistrationCode(email); },
      [](const QString&) {}));
  // On the account page the card sits in a column at most 420 wide.
  host.push(centredScrollingColumn(card));
  // The card is built without the controller, so this handler carries the state back to it.
  // Passing the card as context object ends the connection when the card is deleted. A state
  // without an error hands over nullopt, so an old text doesn't stay.
  QObject::connect(controller.get(), &AuthController::changed, card, [&] {
    const AuthState& state = controller->state();
    card->setBusy(state.status == AuthStatus::authenticating);
    card->setErrorMessage(state.error ? std::optional(state.error->message()) : std::nullopt);
  });

  QTest::mouseClick(button(card, "submit"), Qt::LeftButton);
  EXPECT_EQ(field(card, "email")->errorText(), QStringLiteral("请输入正确邮箱"));
  EXPECT_EQ(field(card, "password")->errorText(), QStringLiteral("请输入密码"));
  // Seven characters pass in login mode; the service's refusal shows in friendly words.
  type(field(card, "email"), QStringLiteral("eve@example.com"));
  type(field(card, "password"), QStringLiteral("seven77"));
  QTest::keyClick(field(card, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::error));
  EXPECT_EQ(card->shownError(), QStringLiteral("邮箱或密码错误"));

  // Flipping keeps the e-mail and the password; the register rules are stricter.
  QTest::mouseClick(button(card, "flip"), Qt::LeftButton);
  ASSERT_TRUE(card->isRegistering());
  EXPECT_EQ(field(card, "email")->text(), QStringLiteral("eve@example.com"));
  EXPECT_EQ(field(card, "password")->text(), QStringLiteral("seven77"));
  EXPECT_FALSE(button(card, "forgotPassword")->isVisibleTo(card));
  // The same input passes on the full registration page, whose rule counts characters; the card
  // refuses the space.
  type(field(card, "code"), QStringLiteral("12 456"));
  QTest::mouseClick(button(card, "submit"), Qt::LeftButton);
  EXPECT_EQ(field(card, "code")->errorText(), QStringLiteral("请输入 6 位验证码"));
  // seven77 was accepted in login mode a moment ago; the minimum of eight applies once the card is
  // registering.
  EXPECT_EQ(field(card, "password")->errorText(), QStringLiteral("密码至少 8 位"));

  type(field(card, "email"), QStringLiteral("eve"));
  QTest::mouseClick(button(card, "sendCode"), Qt::LeftButton);
  EXPECT_EQ(host.snackBarText(), QStringLiteral("请先输入正确邮箱"));
  type(field(card, "email"), QStringLiteral("fay@example.com"));
  QTest::mouseClick(button(card, "sendCode"), Qt::LeftButton);
  EXPECT_EQ(button(card, "sendCode")->text(), QStringLiteral("发送中"));
  // Here the button is disabled during sending, whereas the full page keeps it clickable and
  // answers a second tap with a notice.
  EXPECT_FALSE(button(card, "sendCode")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return button(card, "sendCode")->isEnabled(); }));
  EXPECT_EQ(host.snackBarText(), QStringLiteral("验证码已发送，请查收邮箱。"));
  type(field(card, "code"),
       QString::fromStdString(server.MailedCode("fay@example.com", "registration")));
  type(field(card, "password"), QStringLiteral("fay password 1"));
  shoot(host, QStringLiteral("login_card"));
  QTest::keyClick(field(card, "password")->edit(), Qt::Key_Return);
  ASSERT_TRUE(waitForStatus(AuthStatus::authenticated));
  EXPECT_EQ(controller->state().user->email(), QStringLiteral("fay@example.com"));
}

}  // namespace
}  // namespace yunfan::testing
