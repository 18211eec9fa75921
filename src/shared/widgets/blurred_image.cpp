#include "shared/widgets/blurred_image.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

QImage blurredImage(const QImage& image, double sigma) {
  if (sigma <= 0 || image.isNull()) return image;
  QGraphicsScene scene;
  QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(image));
  auto* effect = new QGraphicsBlurEffect;  // owned by the item
  // Qt's blur radius spans about two standard deviations, as a CSS blur radius does.
  effect->setBlurRadius(2 * sigma);
  effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(effect);

  QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  scene.render(&painter, QRectF(result.rect()), QRectF(image.rect()));
  painter.end();
  result.setDevicePixelRatio(image.devicePixelRatio());
  return result;
}
