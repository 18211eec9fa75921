/*
 * Matches Escape or the platform's Back shortcut and reports it as handled even when the callback
 * is empty.
 */
#include "shared/widgets/page/back_key.h"

#include <QKeyEvent>

bool handleBackKey(const QKeyEvent* event, const std::function<void()>& onBack) {
  if (event->key() != Qt::Key_Escape && !event->matches(QKeySequence::Back)) return false;
  if (onBack) onBack();
  return true;
}
