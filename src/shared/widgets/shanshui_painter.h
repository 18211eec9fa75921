#pragma once

#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <array>

#include "shared/widgets/ripple_images.h"
#include "shared/widgets/soft_stroke.h"

class QPainter;

// Paints the ink landscape for a clarity c (0 hazy .. 1 clear) and a life phase t (0..1). The
// still layers (sky, ridges, mist, hill, trees, reflection) are rendered with their blur once per
// size into a hazy and a clear pixmap; a frame cross-fades them and draws birds and ripples (the
// ripples from kept images as well).
class ShanshuiPainter {
 public:
  void paint(QPainter& painter, QSize size, double clarity, double life);
  // Paints only the region (logical pixels): the still layers are copied rect by rect, and birds
  // and ripples drawn only where they reach into it.
  void paint(QPainter& painter, QSize size, double clarity, double life, const QRegion& region);

  // Where each bird and ripple is drawn for this clarity and phase, birds first (empty for a bird
  // too faint to draw).
  static constexpr std::size_t kMovingLines = 11;
  using MovingAreas = std::array<QRect, kMovingLines>;
  static MovingAreas movingAreas(QSize size, double clarity, double life);
  // What a frame repaints once the reveal has settled: where each line was and is.
  static QRegion repaintRegion(const MovingAreas& before, const MovingAreas& after);

  // The still layers at clarity 0 or 1 rendered without any cache (benchmarks, tests).
  static QPixmap renderStill(QSize size, qreal devicePixelRatio, double clarity);

 private:
  const QPixmap& still(QSize size, qreal devicePixelRatio, bool clear);

  QPixmap _hazy;
  QPixmap _clear;
  SoftStroke _soft;
  RippleImages _ripples;
};
