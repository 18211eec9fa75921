#include <gmock/gmock.h>

#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
// Qt is not instrumented, so AddressSanitizer cannot see Qt touch an object freed under it (a
// reply deleted inside its own abort(), say). Filling freed memory makes such a touch crash.
extern "C" const char* __asan_default_options() {
  return "max_free_fill_size=4096:free_fill_byte=255";
}
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
