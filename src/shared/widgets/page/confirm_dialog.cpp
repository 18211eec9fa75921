/*
 * Builds a modal question with a title, a text and two buttons, opens it without blocking and
 * hands it back. The buttons end the dialog through reject and accept, and the confirm callback
 * hangs on the accepted signal, so a rejected dialog never runs it. The scrim is laid over the
 * parent's window last, once the dialog is open.
 */
#include "shared/widgets/page/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/dialog_scrim.h"
#include "shared/theme/light_color_scheme.h"
#include "shared/widgets/page/page_text.h"

QDialog* openConfirmDialog(QWidget* parent, const ConfirmDialogTexts& texts,
                           std::function<void()> onConfirm) {
  auto* dialog = new QDialog(parent);
  // Closing frees the dialog, so a caller that keeps the returned pointer needs a guard such as
  // QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(texts.title);
  dialog->setMinimumWidth(320);
  dialog->setMaximumWidth(560);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* title = pageText(texts.title, 24, kLightColorScheme.onSurface, QFont::Normal, dialog);
  title->setObjectName(QStringLiteral("ConfirmDialogTitle"));
  layout->addWidget(title);
  auto* text = pageText(texts.text, 14, kLightColorScheme.onSurfaceVariant, QFont::Normal, dialog);
  text->setObjectName(QStringLiteral("ConfirmDialogText"));
  layout->addWidget(text);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = pageButton(texts.cancel, theme::buttonVariant::text, 0, dialog);
  auto* confirm = pageButton(texts.confirm, theme::buttonVariant::filled, 0, dialog);
  if (texts.confirmColour) {
    // HexArgb writes the alpha first, as in #ffb4685c, which is the order Qt reads eight-digit
    // colours in.
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; }")
                               .arg(texts.confirmColour->name(QColor::HexArgb)));
  }
  // Enter confirms only when the user moved to that button; by default it cancels.
  cancel->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);

  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // With the parent as the context object, Qt drops the connection when the parent is destroyed.
  // Without a parent nothing is connected, and confirming just closes the dialog.
  if (parent != nullptr) {
    QObject::connect(dialog, &QDialog::accepted, parent, [onConfirm = std::move(onConfirm)] {
      if (onConfirm) onConfirm();
    });
  }
  dialog->open();
  dimWindowBehind(dialog);
  return dialog;
}
