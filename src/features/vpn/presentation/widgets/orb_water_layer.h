#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
struct BoatWaterSnapshot;

// Everything the orb clips to its disc (the two water bodies and what is drawn on them), rendered
// into one image per frame that is then blended onto the scene in one blit. The water bodies are
// filled column by column from the surface samples: the deep part under the waves depends only on
// the level and is kept, so a frame computes just the band the surface moves in. Clipping to the
// disc multiplies the finished image by the disc's coverage once, instead of every fill and stroke
// going through a path clip.
class OrbWaterLayer {
 public:
  struct Frame {
    const BoatWaterSnapshot* water = nullptr;
    double level = 0;
    double time = 0;
  };

  // Renders for a scale of `pixelsPerUnit` device pixels per design unit; `drawOnWater` paints
  // in design units what lies on the water (surface lines, boat, wake).
  const QImage& render(const Frame& frame, double pixelsPerUnit,
                       const std::function<void(QPainter&)>& drawOnWater);

  // Where the image goes, in device pixels from the orb square's top-left corner.
  QPoint origin() const { return _area.topLeft(); }

 private:
  // Disc coverage of one row: zero before `begin` and from `end`, full in [fullBegin, fullEnd).
  struct MaskRow {
    int begin = 0;
    int fullBegin = 0;
    int fullEnd = 0;
    int end = 0;
  };

  void prepare(double pixelsPerUnit);
  void prepareDeep(double waterLine);
  void fillWater(const Frame& frame, double waterLine);
  void applyMask();

  double _scale = 0;
  QRect _area;
  QImage _image;
  std::vector<std::uint8_t> _coverage;
  std::vector<MaskRow> _maskRows;
  // Premultiplied colours of the front body and of both bodies fully covered, for `_deepLine`.
  std::vector<std::uint32_t> _front;
  std::vector<std::uint32_t> _deep;
  double _deepLine = -1;
  std::vector<double> _backTop;
  std::vector<double> _frontTop;
};
