/*
 * Builds the labelled field, the busy button, and the label, button and scrolling helpers that the
 * sign-in forms are put together from. A form writes a rule's message into a FormField and reads
 * it back to learn whether the field passed. BusyButton keeps its label apart from the text on
 * display, so that the text can go while the ring shows and come back afterwards.
 */
#include "features/auth/presentation/auth_form_widgets.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/progress_ring.h"

namespace {

constexpr int kColumnMaxWidth = 420;

// Works on a copy of the widget's palette and changes the one role that labels draw their text
// with, so the other roles stay as they were.
void setTextColour(QWidget* widget, QColor colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

FormField::FormField(const QString& label, QWidget* parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _error(new QLabel(this)) {
  auto* caption = new QLabel(label, this);
  caption->setFont(theme::textFont(12));
  setTextColour(caption, theme::color(kLightColorScheme.onSurfaceVariant));
  caption->setBuddy(_edit);
  _edit->setAccessibleName(label);
  _error->setFont(theme::textFont(12));
  _error->setWordWrap(true);
  setTextColour(_error, theme::color(kLightColorScheme.error));
  _error->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(caption);
  layout->addWidget(_edit);
  layout->addWidget(_error);
  // Lets a form call setFocus() on the field as a whole and have the cursor land in the edit.
  setFocusProxy(_edit);
  // A message about what was typed is stale once the user changes it; the next submit judges
  // the new text.
  connect(_edit, &QLineEdit::textEdited, this, [this] {
    // textEdited is not emitted for setText(), so a text set by code leaves the message standing.
    if (!_error->text().isEmpty()) setErrorText({});
  });
}

// Forms use this as the validation result: empty means that the last rule passed.
QString FormField::errorText() const {
  return _error->text();
}

void FormField::setErrorText(const QString& message) {
  _error->setText(message);
  _error->setVisible(!message.isEmpty());
  // Assistive tools get the message with the edit itself; an empty message clears it there too.
  _edit->setAccessibleDescription(message);
}

void FormField::setLeadingIcon(char16_t icon) {
  QPixmap glyph(48, 48);
  glyph.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the icon; a pixmap should
    // not be copied while it is being painted on.
    QPainter painter(&glyph);
    painter.setPen(theme::color(kLightColorScheme.onSurfaceVariant));
    painter.setFont(theme::iconFont(40));
    painter.drawText(glyph.rect(), Qt::AlignCenter, theme::iconText(icon));
  }
  _edit->addAction(QIcon(glyph), QLineEdit::LeadingPosition);
}

BusyButton::BusyButton(const QString& text, int height, QWidget* parent)
    : QPushButton(text, parent), _label(text), _ring(new ProgressRing(20, QColor(), 2.5, this)) {
  setProperty("variant", theme::buttonVariant::filled);
  // The radius of half the height gives round ends: 52 high gives 26, 48 high gives 24.
  setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; max-height: %1px; "
                               "border-radius: %2px; }")
                    .arg(height)
                    .arg(height / 2));
  setCursor(Qt::PointingHandCursor);
  QColor disabled = theme::color(kLightColorScheme.onSurface);
  disabled.setAlphaF(0.38);
  _ring->setColour(disabled);
  _ring->hide();
}

void BusyButton::setBusy(bool busy) {
  _busy = busy;
  setText(busy ? QString() : _label);
  // The visible text is empty while busy, so the name is set from the kept label.
  setAccessibleName(_label);
  setEnabled(!busy);
  _ring->setVisible(busy);
}

void BusyButton::setLabel(const QString& label) {
  _label = label;
  // Going through setBusy() keeps the new label hidden if the button is busy; it appears when the
  // work ends.
  setBusy(_busy);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  // The ring is in no layout, so each resize has to centre it by hand: a ring 20 high in a button
  // 52 high goes to y = 16.
  _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}

void makeSeeThrough(QScrollArea* scroll) {
  // The page behind shows through the area, its viewport and its content.
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport, "
                     "QScrollArea > QWidget > QWidget#scrollContent { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  // QScrollArea::setWidget() turns the content's background filling on, so this function has to
  // run after it; without a content widget only the viewport is changed.
  if (QWidget* content = scroll->widget()) content->setAutoFillBackground(false);
}

QPushButton* makeButton(const QString& text, const char* variant, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setProperty("variant", variant);
  button->setFont(theme::textFont(14, QFont::Medium));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* makeLabel(const QString& text, int pixelSize, QRgb argb, QFont::Weight weight,
                  double letterSpacing, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(theme::textFont(pixelSize, weight, letterSpacing));
  setTextColour(label, theme::color(argb));
  label->setWordWrap(true);
  return label;
}

QWidget* centredScrollingColumn(QWidget* column, QWidget* parent) {
  column->setMaximumWidth(kColumnMaxWidth);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("scrollContent"));
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(0, 0, 0, 0);
  // The empty rows above and below share the spare height equally, which centres the column
  // vertically.
  grid->setRowStretch(0, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  // The column takes the width first, up to its maximum; the sides share what is left.
  grid->setColumnStretch(1, 1000);
  // The column passes to the content here, and the content to the scroll area below, so the caller
  // is left to own only the returned widget. In an area 1000 wide the column gets 420 and each
  // side 290.
  grid->addWidget(column, 1, 1);

  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the content grow with the viewport; at its own size hint it would leave the stretches no
  // spare room to centre with.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  makeSeeThrough(scroll);
  return scroll;
}
