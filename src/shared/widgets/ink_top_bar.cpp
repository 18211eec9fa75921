/*
 * Lays out a bar in three parts: a back button, a stretching title and a trailing slot. The back
 * callback goes straight to the button, which is disabled while the callback is empty. The
 * trailing slot starts as a blank, and setTrailing swaps its widget in place and remembers the new
 * one, so a later call can replace that in turn.
 */
#include "shared/widgets/ink_top_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/icon_button.h"

InkTopBar::InkTopBar(const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent),
      _back(new IconButton(theme::icon::arrowBack, 18, theme::color(theme::ink::ink), this)),
      _title(new QLabel(title, this)),
      _trailing(new QWidget(this)) {
  setFixedHeight(56);
  _back->setAccessibleName(QStringLiteral("返回"));
  _back->setOnPressed(std::move(onBack));
  _title->setFont(theme::textFont(17, QFont::DemiBold, 4));
  _title->setAlignment(Qt::AlignCenter);
  QPalette palette = _title->palette();
  palette.setColor(QPalette::WindowText, theme::color(theme::ink::ink));
  _title->setPalette(palette);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(_back);
  // With 48 px taken on each side of a 400-px bar, the title gets 304 px, centred at 200.
  layout->addWidget(_title, 1);
  // As wide as the back button, so the title stays centred in the whole bar.
  _trailing->setFixedSize(48, 48);
  layout->addWidget(_trailing);
}

void InkTopBar::setTrailing(QWidget* action) {
  // replaceWidget returns the old layout item, now owned by the caller, and leaves the old widget
  // alive, so each needs its own delete.
  delete layout()->replaceWidget(_trailing, action);
  delete _trailing;
  _trailing = action;
}

QString InkTopBar::title() const {
  return _title->text();
}

void InkTopBar::setTitle(const QString& title) {
  _title->setText(title);
}

void InkTopBar::setOnBack(std::function<void()> onBack) {
  _back->setOnPressed(std::move(onBack));
}
