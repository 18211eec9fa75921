/*
 * Selects the font engine through the environment, which must happen before QApplication starts,
 * and registers the shipped fonts, which needs the application to exist.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include "desktop/window/bundled_fonts.h"

namespace yunfan {

void SelectFontEngine() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
  }
}

void LoadBundledFonts() {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  // A missing folder gives an empty list.
  for (const QString& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(folder.filePath(name));
  }
}

}  // namespace yunfan
