/*
 * Paints a combo box by hand as text plus an arrow glyph, and sizes it to its widest item so that
 * changing the selection does not change the preferred width. sizeHint and paintEvent use the same
 * padding and arrow constants, so the room reserved for the text matches the room it is drawn in.
 */
#include "shared/widgets/drop_down.h"

#include <QPainter>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"

namespace {

constexpr int kArrowWidth = 24;
constexpr int kPadding = 12;

}  // namespace

QSize DropDown::sizeHint() const {
  int widest = 0;
  const QFontMetrics metrics(font());
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
  // A widest item of 100 px gives 12 + 100 + 4 + 24 + 6 = 146 px. At that width paintEvent has 146
  // - 12 - 24 - 6 = 104 px for the text, 4 px more than it needs before eliding.
  return {kPadding + widest + 4 + kArrowWidth + kPadding / 2, 40};
}

void DropDown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = kLightColorScheme;
  QColor content = theme::color(s.onSurface);
  if (!isEnabled()) content.setAlphaF(0.38);
  if (isEnabled() && underMouse()) {
    QColor hover = theme::color(s.onSurface);
    hover.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hover);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
  }
  painter.setPen(content);
  painter.setFont(font());
  const QRect text(kPadding, 0, width() - kPadding - kArrowWidth - kPadding / 2, height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
  painter.setFont(theme::iconFont(kArrowWidth));
  painter.drawText(QRect(width() - kArrowWidth - kPadding / 2, 0, kArrowWidth, height()),
                   Qt::AlignCenter, theme::iconText(theme::icon::arrowDropDown));
}
