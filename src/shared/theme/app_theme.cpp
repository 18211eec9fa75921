/*
 * Gives the whole Qt application one light look, derived from a single colour scheme. Applying the
 * theme registers the bundled icon font, then sets a palette, a default text font and a style
 * sheet. Palette and sheet read the same scheme, so a colour changed there reaches both; the sheet
 * is a template whose %names are swapped for colour strings whenever it is built. The two font
 * builders keep no state, but the icon one relies on the registered font unless the system has its
 * own copy.
 */
#include "shared/theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>
#include <utility>
#include <vector>

#include "shared/theme/light_color_scheme.h"

namespace theme {

namespace {

// Looked up by name only: apply() does not register this font, so a machine without it gets
// whatever Qt falls back to.
constexpr char kTextFamily[] = "Noto Sans CJK SC";
// Must match the family name stored inside the font file that apply() loads, not the name of the
// file.
constexpr char kIconFamily[] = "Material Icons";

// Writes a colour as #AARRGGBB, alpha first, which is the order Qt style sheets read; CSS on the
// web puts alpha last.
QString css(std::uint32_t argb) {
  return color(argb).name(QColor::HexArgb);
}

// Serves the widgets and parts that the style sheet leaves unstyled. A call without a colour group
// sets the role for the active, inactive and disabled groups alike.
QPalette palette() {
  const ColorScheme& s = kLightColorScheme;
  QPalette p;
  p.setColor(QPalette::Window, color(s.surface));
  p.setColor(QPalette::WindowText, color(s.onSurface));
  p.setColor(QPalette::Base, color(s.surfaceContainerLowest));
  p.setColor(QPalette::AlternateBase, color(s.surfaceContainerLow));
  p.setColor(QPalette::Text, color(s.onSurface));
  p.setColor(QPalette::PlaceholderText, color(s.onSurfaceVariant));
  p.setColor(QPalette::Button, color(s.surfaceContainerLow));
  p.setColor(QPalette::ButtonText, color(s.primary));
  p.setColor(QPalette::Highlight, color(s.primary));
  p.setColor(QPalette::HighlightedText, color(s.onPrimary));
  p.setColor(QPalette::Link, color(s.primary));
  p.setColor(QPalette::ToolTipBase, color(s.inverseSurface));
  p.setColor(QPalette::ToolTipText, color(s.onInverseSurface));
  p.setColor(QPalette::Mid, color(s.outlineVariant));
  p.setColor(QPalette::Shadow, color(s.shadow));
  // Has to follow the calls above: they write the disabled group too and would overwrite these
  // three roles if they ran later.
  QColor disabled = color(s.onSurface);
  disabled.setAlphaF(0.38);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabled);
  }
  return p;
}

// Material 3 shapes and sizes: 40-px buttons with fully rounded ends, 56-px outlined fields
// with 4-px corners, dialogs on the high surface container with text-button actions, the snack
// bar on the inverse surface. Disabled content is on-surface at 38 %, disabled containers at 12 %.
QString styleSheet() {
  const ColorScheme& s = kLightColorScheme;
  // Border and side padding add up so that text does not shift: an outlined button has 1 + 23 px
  // where a filled one has 0 + 24, and a focused line edit has 2 + 14 px where an unfocused one
  // has 1 + 15. The 54-px field height plus two 1-px borders gives 56. Between equally specific
  // rules the later one wins, so mind the order when adding or moving rules.
  QString sheet = QStringLiteral(R"(
QPushButton {
  min-height: 40px; max-height: 40px; padding: 0 24px; border-radius: 20px; border: none;
  font-size: 14px; font-weight: 500; background: %primary; color: %onPrimary;
}
QPushButton:hover { background: %primaryHover; }
QPushButton:pressed { background: %primaryPressed; }
QPushButton:disabled { background: %disabledContainer; color: %disabledContent; }
QPushButton[variant="tonal"] { background: %secondaryContainer; color: %onSecondaryContainer; }
QPushButton[variant="outlined"] {
  background: transparent; color: %primary; border: 1px solid %outline; padding: 0 23px;
}
QPushButton[variant="outlined"]:disabled { border-color: %disabledContainer; }
QPushButton[variant="text"] { background: transparent; color: %primary; padding: 0 12px; }
QPushButton[variant="outlined"]:hover, QPushButton[variant="text"]:hover { background: %primaryTint; }
QPushButton[variant="text"]:disabled, QPushButton[variant="outlined"]:disabled {
  background: transparent; color: %disabledContent;
}
QLineEdit, QPlainTextEdit {
  min-height: 54px; padding: 0 15px; border: 1px solid %outline; border-radius: 4px;
  background: transparent; color: %onSurface; font-size: 16px;
  selection-background-color: %primaryContainer; selection-color: %onPrimaryContainer;
}
QLineEdit:hover { border-color: %onSurface; }
QLineEdit:focus { border: 2px solid %primary; padding: 0 14px; }
QLineEdit:disabled { border-color: %disabledContainer; color: %disabledContent; }
QComboBox {
  min-height: 40px; padding: 0 12px; border: none; border-radius: 4px; background: transparent;
  color: %onSurface; font-size: 14px;
}
QComboBox:hover { background: %onSurfaceHover; }
QComboBox:disabled { color: %disabledContent; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView {
  background: %surfaceContainer; color: %onSurface; border: none; padding: 8px 0;
  selection-background-color: %onSurfaceHover; selection-color: %onSurface; outline: none;
}
QDialog, QMessageBox { background: %surfaceContainerHigh; color: %onSurface; }
QMessageBox QLabel { color: %onSurfaceVariant; font-size: 14px; }
QDialogButtonBox QPushButton { background: transparent; color: %primary; padding: 0 12px; }
QDialogButtonBox QPushButton:hover { background: %primaryTint; }
QToolTip { background: %inverseSurface; color: %onInverseSurface; border: none; padding: 4px 8px; }
QWidget#SnackBar { background: %inverseSurface; border-radius: 4px; }
QWidget#SnackBar QLabel { color: %onInverseSurface; font-size: 14px; background: transparent; }
QWidget#SnackBar QPushButton { background: transparent; color: %inversePrimary; padding: 0 8px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %scrollThumb; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: %scrollThumbHover; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QWidget#SnackBar QPushButton:hover { background: %inversePrimaryTint; }
)");
  // Replaces the colour's alpha rather than scaling it. Opacity 0.38 becomes alpha 97 of 255, so
  // the string starts with #61.
  auto alpha = [](std::uint32_t argb, double opacity) {
    QColor c = color(argb);
    c.setAlphaF(opacity);
    return c.name(QColor::HexArgb);
  };
  // Each %name in the sheet needs an entry here; without one it would stay in the text, where Qt
  // cannot read it as a colour. Hover and pressed shades of the filled button raise the HSV
  // brightness by factors of 1.08 and 1.15, while the tints lower the opacity so that the surface
  // below shows through.
  std::vector<std::pair<QString, QString>> values = {
      {"%primaryHover", QColor::fromRgba(s.primary).lighter(108).name(QColor::HexArgb)},
      {"%primaryPressed", QColor::fromRgba(s.primary).lighter(115).name(QColor::HexArgb)},
      {"%primaryContainer", css(s.primaryContainer)},
      {"%primaryTint", alpha(s.primary, 0.08)},
      {"%primary", css(s.primary)},
      {"%onPrimaryContainer", css(s.onPrimaryContainer)},
      {"%onPrimary", css(s.onPrimary)},
      {"%secondaryContainer", css(s.secondaryContainer)},
      {"%onSecondaryContainer", css(s.onSecondaryContainer)},
      {"%outline", css(s.outline)},
      {"%onSurfaceHover", alpha(s.onSurface, 0.08)},
      {"%onSurface", css(s.onSurface)},
      {"%onSurfaceVariant", css(s.onSurfaceVariant)},
      {"%surfaceContainerHigh", css(s.surfaceContainerHigh)},
      {"%surfaceContainer", css(s.surfaceContainer)},
      {"%inverseSurface", css(s.inverseSurface)},
      {"%inversePrimaryTint", alpha(s.inversePrimary, 0.12)},
      {"%inversePrimary", css(s.inversePrimary)},
      {"%onInverseSurface", css(s.onInverseSurface)},
      {"%disabledContainer", alpha(s.onSurface, 0.12)},
      {"%scrollThumbHover", alpha(s.onSurfaceVariant, 0.6)},
      {"%scrollThumb", alpha(s.onSurfaceVariant, 0.35)},
      {"%disabledContent", alpha(s.onSurface, 0.38)},
  };
  // Longest names first, so that no name is replaced inside a longer one.
  std::sort(values.begin(), values.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Replaces every occurrence. If %primary (8 characters) went before %primaryHover (13), the
  // longer name would become a colour followed by "Hover". Different names of equal length cannot
  // contain one another, so their order does not matter, and the inserted colour strings hold no %
  // that a later pass could match.
  for (const auto& [name, value] : values) sheet.replace(name, value);
  return sheet;
}

}  // namespace

void apply(QApplication& application) {
  // The icon font travels inside the program: on a machine without the system's copy every
  // rail, menu and back-arrow icon would otherwise be a missing glyph. Loaded once per process.
  static const bool iconFontLoaded =
      QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >= 0;
  // Only the initializer's effect is wanted. A failed load is remembered as false, is not retried
  // by later calls and does not stop the rest of the theme.
  Q_UNUSED(iconFontLoaded);
  application.setPalette(palette());
  application.setFont(textFont(14));
  // Font sizes written in the sheet win over the 14-px font set above, which remains the default
  // for widgets without such a rule.
  application.setStyleSheet(styleSheet());
}

// The size is in pixels, like those in the style sheet, so it does not follow the screen's DPI
// setting as a point size would.
QFont textFont(int pixelSize, QFont::Weight weight, double letterSpacing) {
  QFont font;
  // Ask for the SC variant by name; fontconfig may otherwise pick another region's glyphs.
  font.setFamilies({QString::fromLatin1(kTextFamily)});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  // The spacing is a number of pixels added between letters, negative to tighten them; zero leaves
  // the font's own spacing alone.
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// Call apply() first, as it registers this family; otherwise a machine without its own copy gets a
// substitute that may lack the icons.
QFont iconFont(int pixelSize) {
  QFont font;
  font.setFamilies({QString::fromLatin1(kIconFamily)});
  font.setPixelSize(pixelSize);
  // Hinting would pull the outlines onto the pixel grid and could distort small icons.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace theme
