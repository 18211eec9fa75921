#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

// A round 48-px icon button drawing one "Material Icons" glyph; disabled while it has no
// callback.
class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  IconButton(char16_t icon, int iconPixelSize, QColor colour, QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);

  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char16_t _icon;
  int _iconPixelSize;
  QColor _colour;
  std::function<void()> _onPressed;
};
