/*
 * Builds a page as a fixed 64-px title bar over a body area that takes the remaining height. The
 * constructor lays out the frame with both slots empty; setBody and setLeading fill them later
 * through the kept layouts. Each slot owns its widget and deletes the one it replaces.
 */
#include "shared/widgets/app_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"

AppScaffold::AppScaffold(const QString& title, QWidget* parent)
    : QWidget(parent),
      _bar(new QHBoxLayout),
      _title(new QLabel(title)),
      _bodyLayout(new QVBoxLayout) {
  // A plain child widget does not fill its background by default, so the palette colour set below
  // would not show without this.
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, theme::color(kLightColorScheme.surface));
  setPalette(background);

  _title->setFont(theme::textFont(22));
  QPalette titlePalette = _title->palette();
  titlePalette.setColor(QPalette::WindowText, theme::color(kLightColorScheme.onSurface));
  _title->setPalette(titlePalette);

  auto* barHolder = new QWidget(this);
  barHolder->setFixedHeight(64);
  barHolder->setLayout(_bar);
  _bar->setContentsMargins(16, 0, 16, 0);
  _bar->setSpacing(8);
  _bar->addWidget(_title, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(barHolder);
  _bodyLayout->setContentsMargins(24, 24, 24, 24);
  layout->addLayout(_bodyLayout, 1);
}

QString AppScaffold::title() const {
  return _title->text();
}

void AppScaffold::setTitle(const QString& title) {
  _title->setText(title);
}

void AppScaffold::setBody(QWidget* body) {
  // Setting the current body again must stop here, or the delete below would destroy the widget
  // about to be added.
  if (body == _body) return;
  delete _body;
  _body = body;
  if (_body != nullptr) _bodyLayout->addWidget(_body);
}

void AppScaffold::setLeading(QWidget* leading) {
  if (leading == _leading) return;
  delete _leading;
  _leading = leading;
  // A leading button sits 4 px in, as in the standard title bar.
  _bar->setContentsMargins(_leading != nullptr ? 4 : 16, 0, 16, 0);
  // Index 0 places it before the title, whose stretch of 1 gives it the width left over.
  if (_leading != nullptr) _bar->insertWidget(0, _leading);
}
