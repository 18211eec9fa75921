#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// What a confirmation asks.
struct ConfirmDialogTexts {
  QString title;
  QString text;
  QString cancel;
  QString confirm;
  // The filled confirm button's colour; the theme's primary colour when absent.
  std::optional<QColor> confirmColour;
};

// Opens a window-modal confirmation over `parent` without blocking and returns it (it deletes
// itself when closed). Only the confirm button calls `onConfirm`, and only while `parent` still
// exists; cancelling, Escape or closing the window does nothing.
QDialog* openConfirmDialog(QWidget* parent, const ConfirmDialogTexts& texts,
                           std::function<void()> onConfirm);
