/*
 * Paints a rounded card inside the widget's own rectangle, leaving a rim for the shadow. That rim
 * appears twice, as contents margins in the constructor and as the card's inset in paintEvent, and
 * the two must agree or children drift off the card. setInsetLayout moves the rim from the widget
 * to its layout.
 */
#include "shared/widgets/page/paper_panel.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme/ink_palette.h"

namespace {

// How far the soft shadow reaches below and beside the card.
constexpr int kShadowReach = 6;
constexpr int kShadowLayers = 6;

}  // namespace

QColor withOpacity(QRgb argb, qreal opacity) {
  QColor colour = QColor::fromRgba(argb);
  colour.setAlphaF(opacity);
  return colour;
}

PaperPanel::PaperPanel(qreal radius, QColor fill, QColor border, Shadow shadow, QWidget* parent)
    : QWidget(parent), _radius(radius), _fill(fill), _border(border), _shadow(shadow) {
  if (_shadow == Shadow::soft) setContentsMargins(kShadowReach, 2, kShadowReach, kShadowReach);
}

void PaperPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
  // widget.
  QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_shadow == Shadow::soft) {
    card = QRectF(rect()).adjusted(kShadowReach, 2, -kShadowReach, -kShadowReach);
    // Stacked faint outlines, widest first, stand in for a blurred drop shadow.
    painter.setPen(Qt::NoPen);
    // Layer 6 grows the card by 6 at the sides, 3 above and 8 below, layer 1 by 1, 0.5 and 3. The
    // faint alphas add up where layers overlap, so the shade deepens towards the card.
    for (int layer = kShadowLayers; layer >= 1; --layer) {
      const qreal grow = layer;
      painter.setBrush(QColor(40, 60, 50, 7));
      painter.drawRoundedRect(card.adjusted(-grow, -grow / 2, grow, grow + 2), _radius + grow,
                              _radius + grow);
    }
  }
  painter.setBrush(_fill);
  painter.setPen(QPen(_border, 1));
  painter.drawRoundedRect(card, _radius, _radius);
}

PaperPanel* PaperPanel::translucent(qreal radius) {
  return new PaperPanel(radius, withOpacity(theme::ink::paper, 0.82),
                        withOpacity(theme::ink::border, 0.28), Shadow::soft);
}

void PaperPanel::setInsetLayout(QLayout* layout, QMargins inner) {
  setLayout(layout);
  // Reads the widget's margins before the next line clears them; keeping both would inset the
  // content twice. With a soft shadow and an inner margin of 16 the layout gets 22, 18, 22 and 22.
  layout->setContentsMargins(contentsMargins() + inner);
  setContentsMargins(0, 0, 0, 0);
}

QWidget* inkDivider() {
  auto* line = new QWidget;
  line->setFixedHeight(1);
  // A plain widget does not fill itself from its palette unless this is set.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, withOpacity(theme::ink::border, 0.18));
  line->setPalette(palette);
  return line;
}
