#include "desktop/window/interactive_program.h"

#include <QApplication>
#include <memory>

#include "app/app.h"
#include "app/startup.h"
#include "desktop/process/program_entry.h"
#include "desktop/window/bundled_fonts.h"
#include "desktop/window/main_window.h"

namespace yunfan {

std::unique_ptr<App> MountApplication(MainWindow& window) {
  auto app = std::make_unique<App>(defaultAppSettings(&window.application_messenger()));
  bootstrap(app->services(), [&] { window.SetRootWidget(app->build()); });
  return app;
}

int RunInteractive(int argc, char** argv, InteractiveOptions options) {
  SelectFontEngine();
  QApplication application(argc, argv);
  // The window hides to the tray; the program ends only when it really closes.
  QApplication::setQuitOnLastWindowClosed(false);

  LoadBundledFonts();
  App::configure(application);

  // Declared before the window so that the router outlives the pages the window deletes.
  std::unique_ptr<App> app;
  MainWindow window(std::move(options.engine_settings));
  QObject::connect(&window, &MainWindow::exitRequested, &application, &QApplication::quit);
  window.setWindowTitle(QString::fromUtf8(kMainWindowTitle));
  // The origin is the frame's, so the title bar is on the screen on Windows too.
  window.move(10, 10);
  window.resize(1280, 720);
  app = MountApplication(window);
  window.show();
  if (options.on_window_created) options.on_window_created(window, *app);
  return application.exec() == 0 ? 0 : 1;
}

}  // namespace yunfan
