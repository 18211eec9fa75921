#pragma once

#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QSize>

class QPainter;

// Paints the ink landscape for a clarity c (0 hazy .. 1 clear) and a life phase t (0..1). The
// still layers (sky, ridges, mist, hill, trees, reflection) are rendered with their blur once per
// size into a hazy and a clear pixmap; a frame cross-fades them and draws birds and ripples.
class ShanshuiPainter {
 public:
  void paint(QPainter& painter, QSize size, double clarity, double life);
  // Paints only the region (logical pixels): the still layers are copied rect by rect, and birds
  // and ripples drawn only where the region meets their bands.
  void paint(QPainter& painter, QSize size, double clarity, double life, const QRegion& region);

  // The areas that birds and ripples can reach, the only ones that change while c stays put.
  static QRect birdBand(QSize size);
  static QRect rippleBand(QSize size);

  // The still layers at clarity 0 or 1 rendered without any cache (benchmarks, tests).
  static QPixmap renderStill(QSize size, qreal devicePixelRatio, double clarity);

 private:
  const QPixmap& still(QSize size, qreal devicePixelRatio, bool clear);

  QPixmap _hazy;
  QPixmap _clear;
};
