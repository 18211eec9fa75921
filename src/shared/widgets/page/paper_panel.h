#pragma once

#include <QColor>
#include <QWidget>

// The translucent paper card the membership pages lay their content on: a rounded fill, a thin
// border and, when asked, a soft shadow below it. Children sit inside the margins it keeps for
// the shadow.
class PaperPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Shadow { none, soft };

  PaperPanel(qreal radius, QColor fill, QColor border, Shadow shadow, QWidget* parent = nullptr);

  // The card of the landscape pages: paper at 82 % with a faint border and a soft shadow.
  static PaperPanel* translucent(qreal radius);

  // Gives the panel `layout`, inset by the margins kept for the shadow plus `inner`.
  void setInsetLayout(QLayout* layout, QMargins inner);

  QColor fill() const { return _fill; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _radius;
  QColor _fill;
  QColor _border;
  Shadow _shadow;
};

// A thin line between the rows of a panel.
QWidget* inkDivider();

// A colour with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QRgb argb, qreal opacity);
