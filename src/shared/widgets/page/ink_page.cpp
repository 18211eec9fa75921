/*
 * Stacks a bar above a scrolling column, with a background widget filling the page behind both.
 * The bar and the scroll area sit in a layout; the background stays outside it and gets its
 * geometry in resizeEvent. The scroll area, its viewport and its content are left unpainted so the
 * background shows through. clearLayout empties a layout, nested ones included, so it can be
 * filled again.
 */
#include "shared/widgets/page/ink_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "shared/theme/app_theme.h"
#include "shared/theme/ink_palette.h"
#include "shared/widgets/shanshui_background.h"

InkPage::InkPage(QWidget* bar, int margin, QWidget* parent)
    : QWidget(parent),
      _margin(margin),
      _background(new ShanshuiBackground(/*active=*/false, this)),
      _scroll(new QScrollArea(this)),
      _column(new QVBoxLayout) {
  setAutoFillBackground(true);
  QPalette page = palette();
  page.setColor(QPalette::Window, theme::color(theme::ink::page));
  setPalette(page);

  auto* content = new QWidget;
  content->setLayout(_column);
  _column->setContentsMargins(margin, margin, margin, margin);
  _column->setSpacing(0);
  _scroll->setWidget(content);
  // The scroll area paints its widget's background unless told not to; the landscape shows.
  content->setAutoFillBackground(false);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _scroll->viewport()->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar->setParent(this);
  layout->addWidget(bar);
  layout->addWidget(_scroll, 1);
  _background->lower();
}

void InkPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _background->setGeometry(rect());
  // The column is centred once the page is wider than kMaxColumnWidth plus both margins; below
  // that the plain margin holds. With a margin of 16, a page 100 px wider than the limit gets 50
  // px on each side.
  const int side = std::max(_margin, (width() - kMaxColumnWidth) / 2);
  _column->setContentsMargins(side, _margin, side, _margin);
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Later, because the widget may be the button whose click asked for the change.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    // Deleting a nested layout does not delete the widgets it arranged, so they are cleared out
    // first.
    if (QLayout* nested = item->layout()) clearLayout(nested);
    delete item;
  }
}
