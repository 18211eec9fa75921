/*
 * Draws a region row by hand as a button and lets Enter act like a click. Presses start a short
 * timer, and painting reads that timer together with the pressed, hover, focus and selected states
 * to pick fills and outline. The selection is fixed at construction, so showing another choice
 * takes a new row.
 */
#include "features/countries/presentation/country_row.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "features/countries/domain/region_names.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"

namespace {

constexpr QRgb kIdleCircle = theme::ink::mist;
constexpr QRgb kIdleBorder = theme::ink::border;
constexpr int kInkMs = 200;

// The opacity replaces any alpha already in the value.
QColor argb(QRgb value, double opacity) {
  QColor colour = QColor::fromRgba(value);
  colour.setAlphaF(opacity);
  return colour;
}

}  // namespace

CountryRow::CountryRow(CountrySummary country, bool selected, QWidget* parent)
    : QAbstractButton(parent), _country(std::move(country)), _selected(selected) {
  setFixedHeight(68);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(name());
  setCheckable(false);
  _ink.setSingleShot(true);
  _ink.setInterval(kInkMs);
  // A repaint is needed when the timer runs out, otherwise the splash would stay until something
  // else redraws the row.
  connect(&_ink, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::pressed, this, [this] {
    _ink.start();
    update();
  });
}

QString CountryRow::name() const {
  return regionListName(_country);
}

void CountryRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    _ink.start();
    // Simulates a press and release, so clicked() is emitted as for a mouse tap; Space is left to
    // the base class.
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void CountryRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double border = _selected ? 1.4 : 1.0;
  // The pen straddles the path, so the box moves in by half its width, 0.7 for a selected row, to
  // keep the outline inside the widget.
  const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  QPainterPath shape;
  shape.addRoundedRect(box, 16, 16);
  painter.fillPath(shape, argb(theme::ink::paper, _selected ? 0.9 : 0.78));
  // The splash outlasts a quick tap through the timer and takes precedence over the fainter hover
  // and focus tint, so the two never add up.
  if (_ink.isActive() || isDown()) {
    painter.fillPath(shape, argb(theme::ink::jade, 0.10));
  } else if (underMouse() || hasFocus()) {
    painter.fillPath(shape, argb(theme::ink::jade, 0.05));
  }
  painter.setPen(QPen(_selected ? argb(theme::ink::jade, 0.65) : argb(kIdleBorder, 0.22), border));
  painter.drawPath(shape);

  const QRect content = rect().adjusted(18, 0, -18, 0);
  QFont flagFont = theme::textFont(30);
  flagFont.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans CJK SC")});
  painter.setFont(flagFont);
  painter.setPen(QColor::fromRgba(theme::ink::ink));
  const QRect flagBox(content.left(), content.top(), 44, content.height());
  painter.drawText(flagBox, Qt::AlignVCenter | Qt::AlignLeft, _country.flagEmoji());

  painter.setFont(theme::textFont(17, QFont::Medium));
  // In a row 360 wide the content spans 18 to 341 and the flag box ends at 61. The name then
  // starts at 73 and is 324 - 44 - 12 - 36 = 232 wide, ending at 304, clear of the icon box that
  // starts at 317. Longer names are cut with an ellipsis.
  const QRect nameBox(flagBox.right() + 12, content.top(),
                      content.width() - flagBox.width() - 12 - 36, content.height());
  painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(name(), Qt::ElideRight, nameBox.width()));

  painter.setFont(theme::iconFont(24));
  painter.setPen(_selected ? QColor::fromRgba(theme::ink::jade) : argb(kIdleCircle, 0.6));
  painter.drawText(
      QRect(content.right() - 24, content.top(), 24, content.height()), Qt::AlignCenter,
      theme::iconText(_selected ? theme::icon::checkCircle : theme::icon::radioButtonUnchecked));
}
