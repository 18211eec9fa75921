#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

// A QR code's module grid: `width` × `width` modules, true for dark.
struct QrMatrix {
  int width = 0;
  QVector<bool> dark;

  bool isDark(int row, int column) const { return dark[row * width + column]; }

  // Encodes `text` exactly (automatic version, error correction L); empty when it cannot be
  // encoded.
  static QrMatrix encode(const QString& text);
};

// Paints a QR code from its module matrix on white with a quiet margin. Module edges fall on
// whole device pixels at every size and scale, so the code stays sharp and gap-free.
class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 220;
  static constexpr int kQuietMargin = 10;

  explicit QrCodeView(QWidget* parent = nullptr);

  // Encodes and shows `text`.
  void setText(const QString& text);
  QString text() const { return _text; }
  const QrMatrix& matrix() const { return _matrix; }

  // Where module `index` (0..width) starts in device pixels of a square of `side` pixels.
  static int moduleEdge(int index, int width, int side, int margin);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  QrMatrix _matrix;
};
