#pragma once

#include <QAbstractButton>
#include <QRgb>

// A row of a page that acts as one button: a click, Enter, Return or Space presses it, and the
// labels inside let the clicks through. Hovered, focused or pressed, it is tinted with `tint`
// at the strength the state asks for (pressed first, then focus, then hover).
class ClickableRow : public QAbstractButton {
  Q_OBJECT

 public:
  struct Tint {
    QRgb colour;
    qreal hovered;
    qreal focused;
    qreal pressed;
  };

  explicit ClickableRow(Tint tint, QWidget* parent = nullptr);

 protected:
  // Lets clicks on the row's labels reach the row; call once its labels are in place.
  void passClicksThroughLabels();

  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Tint _tint;
};
