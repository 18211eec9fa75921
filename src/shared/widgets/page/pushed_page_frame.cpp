/*
 * Stacks the bar over a frameless scroll area that takes the remaining height.
 */
#include "shared/widgets/page/pushed_page_frame.h"

#include <QScrollArea>
#include <QVBoxLayout>

void framePushedPage(QWidget& page, QWidget* bar, QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  // Lets the content follow the viewport's width instead of keeping its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(scroll, 1);
}
