#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>

// Grabs the widget and keeps the picture as NAME.png in the test binary's screenshot folder in
// the build tree, so a person can look at what the test saw.
inline QImage saveScreenshot(QWidget& widget, const QString& name) {
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QString folder = QStringLiteral(YUNFAN_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}
