#pragma once

#include <QComboBox>

// A Material drop-down without underline: the current text followed by the drop-down arrow
// of the "Material Icons" font.
class DropDown : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
