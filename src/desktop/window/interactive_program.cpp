#include "desktop/window/interactive_program.h"

#include <QApplication>
#include <QLabel>

#include "app/startup.h"
#include "desktop/process/program_entry.h"
#include "desktop/window/main_window.h"

namespace yunfan {
namespace {

// Stands in for the application frame until the app's pages exist.
QWidget* CreatePlaceholderRoot() {
  auto* root = new QLabel(QStringLiteral("云帆"));
  root->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(56);
  root->setFont(font);
  root->setAutoFillBackground(true);
  QPalette palette = root->palette();
  palette.setColor(QPalette::Window, QColor(0x0F, 0x76, 0x6E));
  palette.setColor(QPalette::WindowText, Qt::white);
  root->setPalette(palette);
  return root;
}

}  // namespace

int RunInteractive(int argc, char** argv, InteractiveOptions options) {
  QApplication application(argc, argv);
  // The window hides to the tray; the program ends only when it really closes.
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindow window(std::move(options.engine_settings));
  QObject::connect(&window, &MainWindow::exitRequested, &application, &QApplication::quit);
  window.setWindowTitle(QString::fromUtf8(kMainWindowTitle));
  window.setGeometry(10, 10, 1280, 720);
  bootstrap(defaultStartupSettings(), [&window] { window.SetRootWidget(CreatePlaceholderRoot()); });
  window.show();
  if (options.on_window_created) options.on_window_created(window);
  return application.exec() == 0 ? 0 : 1;
}

}  // namespace yunfan
