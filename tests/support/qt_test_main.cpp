#include <gmock/gmock.h>

#include <QApplication>
#include <QFontDatabase>

#if defined(__SANITIZE_ADDRESS__)
// Qt is not instrumented, so AddressSanitizer cannot see Qt touch an object freed under it (a
// reply deleted inside its own abort(), say). Filling freed memory makes such a touch crash.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=4096:free_fill_byte=255";
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
#ifdef _WIN32
  // Windows' own platform with the program's font engine and fonts (Wine draws on an X server
  // of its own, so nothing pops up).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
  }
  QApplication application(argc, argv);
  for (const QString& font : QStringLiteral(YUNFAN_TEST_FONTS).split(QLatin1Char('|'))) {
    QFontDatabase::addApplicationFont(font);
  }
#else
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
