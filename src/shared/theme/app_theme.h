#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QApplication;

// The light Material 3 look of the application: colour roles from the seed, Noto Sans CJK SC,
// and component styles for buttons, fields, drop-downs, dialogs and snack-bar notices.
namespace theme {

inline QColor color(std::uint32_t argb) {
  return QColor::fromRgba(argb);
}

inline QColor faded(std::uint32_t argb, double opacity) {
  QColor colour = color(argb);
  colour.setAlphaF(opacity);
  return colour;
}

// Applies the palette, the font and the component style sheet to the whole application.
void apply(QApplication& application);

// The application's text font ("Noto Sans CJK SC") at a pixel size; letter spacing in pixels.
QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal, double letterSpacing = 0);

// The "Material Icons" font at a pixel size, and the text that draws one icon with it.
QFont iconFont(int pixelSize);
inline QString iconText(char16_t codePoint) {
  return QString(QChar(codePoint));
}

// Code points of the "Material Icons" font used by the application.
namespace icon {
inline constexpr char16_t power = 0xe63c;
inline constexpr char16_t globe = 0xe80b;  // "public"
inline constexpr char16_t receipt = 0xe8b0;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t locationOn = 0xe0c8;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t nightlightRound = 0xef5e;
inline constexpr char16_t shield = 0xe9e0;
inline constexpr char16_t bolt = 0xea0b;
inline constexpr char16_t checkCircle = 0xe86c;
inline constexpr char16_t radioButtonUnchecked = 0xe836;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t chevronRight = 0xe5cc;
}  // namespace icon

// Names for the "variant" property that picks a button style of the style sheet.
namespace buttonVariant {
inline constexpr char filled[] = "filled";
inline constexpr char tonal[] = "tonal";
inline constexpr char outlined[] = "outlined";
inline constexpr char text[] = "text";
}  // namespace buttonVariant

}  // namespace theme
