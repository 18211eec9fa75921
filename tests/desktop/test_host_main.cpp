// yunfan_client with a test hook: the same entry, modes and window, plus commands on standard
// input that act as the app would over the bridge channel, and reports on standard output.
// Built only for tests; the product has no such switch.
//
// Commands: "connect", "disconnect", "hide", "show" (as from the tray), "close" (the window's
// close button), "answer TEXT" (the button of that text in the open question), "grab PATH" (the
// open question, else the window), "screen PATH" (the window as the screen shows it: its backing
// store under offscreen Qt), and through
// the application's own pages "login EMAIL PASSWORD", "tap" (the connect orb), "click NAME" (the
// shown button of that text or accessible name, the last made if several), "find CLASS" (whether
// a widget of that class is shown), "tooltip" and "status". Reports: "clicked NAME", "found
// CLASS" or "missing NAME|CLASS", "shown", "journal present" or "journal absent" just before the
// first "shown", "hidden", "asked TEXT" (a question box opened), "painted" (the first frame),
// "home-painted" (the signed-in home page's first frame), "status N MESSAGE" (the session), "reply
// METHOD ok" or "reply METHOD CODE", "grabbed", "tooltip TEXT".

#include <unistd.h>

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "codec/bridge_contract.h"
#include "codec/method_channel.h"
#include "desktop/process/program_entry.h"
#include "desktop/window/interactive_program.h"
#include "desktop/window/main_window.h"
#include "desktop/window/vpn_channel_plugin.h"
#include "engine/proxy/proxy_journal_path.h"
#include "features/auth/domain/auth_controller.h"
#include "fixtures/sample_profile.h"

namespace yunfan {
namespace {

void Report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class TestHook final : public QObject {
 public:
  TestHook(MainWindow& window, AuthController& auth)
      : QObject(&window),
        window_(window),
        auth_(auth),
        channel_(window.application_messenger(), bridge::kVpnChannel),
        input_(STDIN_FILENO, QSocketNotifier::Read) {
    window.installEventFilter(this);
    // The root widget covers the window, so the first frame is seen as any paint inside it.
    qApp->installEventFilter(this);
    connect(&input_, &QSocketNotifier::activated, this, &TestHook::ReadCommands);
    if (window.isVisible()) ReportShown();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show) ReportShown();
    if (watched == &window_ && event->type() == QEvent::Hide) Report("hidden");
    if (auto* question = qobject_cast<QMessageBox*>(watched);
        question != nullptr && event->type() == QEvent::Show) {
      Report("asked " + question->text().toStdString());
    }
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && !painted_ && widget != nullptr &&
        widget->window() == &window_) {
      painted_ = true;
      Report("painted");
    }
    if (event->type() == QEvent::Paint && !homePainted_ && widget != nullptr) {
      // The home page is covered by its landscape and orb: any paint inside it counts.
      for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (!at->inherits("HomeScreen")) continue;
        homePainted_ = true;
        Report("home-painted");
        break;
      }
    }
    return false;
  }

 private:
  void ReportShown() {
    // Whether a recovery journal was still there when the user first saw anything.
    if (!shown_) {
      shown_ = true;
      Report(std::string("journal ") +
             (std::filesystem::exists(ProxyJournalPath()) ? "present" : "absent"));
    }
    Report("shown");
  }

  void ReadCommands() {
    char buffer[512];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (count <= 0) {
      input_.setEnabled(false);
      return;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      Run(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }

  void Run(const std::string& command) {
    if (command == "connect") Invoke("connectReality", SampleProfileMap());
    if (command == "disconnect") Invoke("disconnectTunnel", {});
    if (command == "hide") window_.hide();
    if (command == "close") window_.close();
    if (command.rfind("answer ", 0) == 0) {
      const QString text = QString::fromStdString(command.substr(7));
      for (auto* question : window_.findChildren<QMessageBox*>()) {
        for (auto* button : question->buttons()) {
          if (question->isVisible() && button->text() == text) button->click();
        }
      }
    }
    if (command == "show") window_.RestoreWindow();
    if (command.rfind("login ", 0) == 0) {
      const QStringList words = QString::fromStdString(command).split(QLatin1Char(' '));
      if (words.size() == 3) auth_.login(words[1], words[2]);
    }
    if (command.rfind("click ", 0) == 0) Click(QString::fromStdString(command.substr(6)));
    if (command.rfind("find ", 0) == 0) {
      const std::string name = command.substr(5);
      const auto widgets = window_.findChildren<QWidget*>();
      const bool found = std::any_of(widgets.begin(), widgets.end(), [&](const QWidget* widget) {
        return widget->isVisible() && widget->inherits(name.c_str());
      });
      Report((found ? "found " : "missing ") + name);
    }
    if (command == "tap") {
      for (auto* button : window_.findChildren<QAbstractButton*>()) {
        if (button->inherits("ConnectOrb") && button->isVisible()) button->click();
      }
    }
    if (command == "status") {
      const AuthState& state = auth_.state();
      Report("status " + std::to_string(static_cast<int>(state.status)) + " " +
             (state.error ? state.error->message().toStdString() : std::string()));
    }
    if (command == "tooltip") Report("tooltip " + window_.tray_tool_tip().toStdString());
    if (command.rfind("grab ", 0) == 0) {
      QWidget* shown = &window_;
      for (auto* question : window_.findChildren<QMessageBox*>()) {
        if (question->isVisible()) shown = question;
      }
      shown->grab().save(QString::fromStdString(command.substr(5)));
      Report("grabbed");
    }
    if (command.rfind("screen ", 0) == 0) {
      window_.screen()->grabWindow(window_.winId()).save(QString::fromStdString(command.substr(7)));
      Report("grabbed");
    }
  }

  // As a person would reach a page: through the button they see. Pages pushed later are made
  // later, so the last match is the one on top.
  void Click(const QString& name) {
    QAbstractButton* found = nullptr;
    for (auto* button : window_.findChildren<QAbstractButton*>()) {
      if (button->isVisible() && button->isEnabled() &&
          (button->text() == name || button->accessibleName() == name)) {
        found = button;
      }
    }
    if (found != nullptr) found->click();
    Report((found != nullptr ? "clicked " : "missing ") + name.toStdString());
  }

  void Invoke(const std::string& method, EncodableValue arguments) {
    channel_.InvokeMethod(method, std::move(arguments), [method](MethodResult result) {
      Report("reply " + method + " " + (result.IsSuccess() ? "ok" : result.error_code()));
    });
  }

  MainWindow& window_;
  AuthController& auth_;
  MethodChannel channel_;
  QSocketNotifier input_;
  std::string pending_;
  bool shown_ = false;
  bool painted_ = false;
  bool homePainted_ = false;
};

}  // namespace
}  // namespace yunfan

int main(int argc, char** argv) {
  using namespace yunfan;
  InteractiveOptions options;
  // The stand-in kernel sends the exit probe to a loopback host whose CA only tests trust.
  if (const char* ca = std::getenv("YUNFAN_TEST_PROBE_CA"))
    options.engine_settings.probe_extra_ca_file = ca;
  options.on_window_created = [](MainWindow& window, App& app) {
    new TestHook(window, app.services().authController());
  };
  return RunDesktopProgram(CurrentCommandLine(argc, argv),
                           [&] { return RunInteractive(argc, argv, options); });
}
