#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRgb>

// Small builders for the texts, icons and buttons of the membership pages.

// A label in the application font at `pixelSize` in `colour`; long texts wrap.
QLabel* pageText(const QString& text, int pixelSize, QRgb colour,
                 QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

// One "Material Icons" glyph as a label.
QLabel* iconLabel(char16_t icon, int pixelSize, QRgb colour, QWidget* parent = nullptr);

// A themed push button: `variant` names a style of the application's style sheet
// (theme::buttonVariant); with an icon the glyph is drawn before the text.
QPushButton* pageButton(const QString& text, const char* variant, char16_t icon = 0,
                        QWidget* parent = nullptr);

// Sets a label's text colour.
void setTextColour(QWidget* widget, QRgb colour);
