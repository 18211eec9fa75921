/*
 * Creates labels and push buttons that share the theme's fonts and colours. Labels are coloured
 * through their palette by setTextColour, while buttons name their look in a property and carry a
 * glyph drawn beforehand, once for the normal and once for the disabled state.
 */
#include "shared/widgets/page/page_text.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"

void setTextColour(QWidget* widget, QRgb colour) {
  // Starts from the widget's current palette so that the other roles keep their colours.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, theme::color(colour));
  palette.setColor(QPalette::Text, theme::color(colour));
  widget->setPalette(palette);
  // Inside a button a label would otherwise take the button's text role and colour.
  widget->setForegroundRole(QPalette::WindowText);
}

QLabel* pageText(const QString& text, int pixelSize, QRgb colour, QFont::Weight weight,
                 QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(theme::textFont(pixelSize, weight));
  label->setWordWrap(true);
  setTextColour(label, colour);
  return label;
}

QLabel* iconLabel(char16_t icon, int pixelSize, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(theme::iconText(icon), parent);
  label->setFont(theme::iconFont(pixelSize));
  label->setFixedSize(pixelSize, pixelSize);
  label->setAlignment(Qt::AlignCenter);
  setTextColour(label, colour);
  return label;
}

namespace {

// The glyph in the button's content colour and in the disabled one, so it follows the enabled
// state like the text.
QIcon glyphIcon(char16_t icon, QColor normal) {
  QIcon result;
  const int size = 18;
  QColor disabled = theme::color(kLightColorScheme.onSurface);
  disabled.setAlphaF(0.38);
  for (const auto& [mode, colour] :
       {std::pair{QIcon::Normal, normal}, std::pair{QIcon::Disabled, disabled}}) {
    const qreal ratio = 2;  // sharp on high-density screens too
    // The pixmap has 36 by 36 device pixels but, at ratio 2, is painted in 18 by 18 logical units,
    // so the font size and rectangle below need no scaling.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(theme::iconFont(size));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, theme::iconText(icon));
    // Painting ends before the icon takes the pixmap, so no painter is still open on it when it is
    // copied.
    painter.end();
    result.addPixmap(pixmap, mode);
  }
  return result;
}

}  // namespace

QPushButton* pageButton(const QString& text, const char* variant, char16_t icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // Style sheet rules on a property are matched when the widget is polished, so it is set before
  // the button is first shown; a later change would need the style applied again.
  button->setProperty("variant", QString::fromLatin1(variant));
  button->setCursor(Qt::PointingHandCursor);
  if (icon != 0) {
    // Compares the characters, since equal names may sit at different addresses. Only the filled
    // variant takes onPrimary for its glyph; the rest take primary.
    const bool filled = qstrcmp(variant, theme::buttonVariant::filled) == 0;
    button->setIcon(glyphIcon(
        icon, theme::color(filled ? kLightColorScheme.onPrimary : kLightColorScheme.primary)));
    button->setIconSize(QSize(18, 18));
  }
  return button;
}
