#include "features/subscriptions/presentation/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>

#include <cmath>
#include <memory>

QrMatrix QrMatrix::encode(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // libqrencode splits the text into its most compact modes (8-bit for what is neither digits
  // nor capitals), keeps its case, and picks the smallest version that holds it.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), /*version=*/0, QR_ECLEVEL_L, QR_MODE_8,
                          /*casesensitive=*/1),
      &QRcode_free);
  QrMatrix matrix;
  if (!code) return matrix;
  matrix.width = code->width;
  matrix.dark.resize(code->width * code->width);
  for (int index = 0; index < matrix.dark.size(); ++index) {
    matrix.dark[index] = (code->data[index] & 1) != 0;
  }
  return matrix;
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSize, kSize);
  setAccessibleName(QStringLiteral("USDT TRC20 收款地址二维码"));
}

void QrCodeView::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  _matrix = QrMatrix::encode(text);
  update();
}

int QrCodeView::moduleEdge(int index, int width, int side, int margin) {
  const double module = static_cast<double>(side - 2 * margin) / width;
  return margin + static_cast<int>(std::lround(index * module));
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The device painted on decides the pixel grid: the screen, or an image rendered at a scale.
  const qreal ratio = painter.device()->devicePixelRatioF();
  // Work in device pixels, so every module edge is a whole pixel on the screen.
  painter.scale(1 / ratio, 1 / ratio);
  const int side = static_cast<int>(std::lround(kSize * ratio));
  const int margin = static_cast<int>(std::lround(kQuietMargin * ratio));
  painter.fillRect(QRect(0, 0, side, side), Qt::white);
  if (_matrix.width == 0) return;
  const int width = _matrix.width;
  for (int row = 0; row < width; ++row) {
    const int top = moduleEdge(row, width, side, margin);
    const int bottom = moduleEdge(row + 1, width, side, margin);
    for (int column = 0; column < width; ++column) {
      if (!_matrix.isDark(row, column)) continue;
      const int left = moduleEdge(column, width, side, margin);
      const int right = moduleEdge(column + 1, width, side, margin);
      painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::black);
    }
  }
}
