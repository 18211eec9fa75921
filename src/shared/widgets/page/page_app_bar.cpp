/*
 * Lays out a back button, a stretching title and any later actions in one fixed-height row. A
 * single horizontal layout holds them, so the order of insertion is the order on screen.
 */
#include "shared/widgets/page/page_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "shared/theme/app_theme.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/page/page_text.h"

PageAppBar::PageAppBar(const QString& title, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent),
      _back(new IconButton(theme::icon::arrowBack, 24, theme::color(kLightColorScheme.onSurface),
                           this)),
      _title(pageText(title, 22, kLightColorScheme.onSurface, QFont::Normal, this)),
      _layout(new QHBoxLayout(this)) {
  setFixedHeight(64);
  // pageText turns wrapping on, but this row has a fixed height, so the title stays on one line.
  _title->setWordWrap(false);
  _back->setAccessibleName(QStringLiteral("返回"));
  _back->setToolTip(QStringLiteral("返回"));
  _back->setOnPressed(std::move(onBack));
  _layout->setContentsMargins(4, 0, 4, 0);
  _layout->setSpacing(4);
  _layout->addWidget(_back);
  // The stretch of 1 hands the title the spare width, which pushes later actions to the right
  // edge.
  _layout->addWidget(_title, 1);
}

QString PageAppBar::title() const {
  return _title->text();
}

void PageAppBar::addAction(QWidget* action) {
  _layout->addWidget(action);
}
