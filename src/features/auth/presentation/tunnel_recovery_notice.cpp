#include "features/auth/presentation/tunnel_recovery_notice.h"

#include <QLabel>
#include <QVBoxLayout>

#include "features/auth/presentation/auth_form_widgets.h"
#include "shared/theme/ink_palette.h"

TunnelRecoveryNotice::TunnelRecoveryNotice(bool recoveryRequired, QWidget* parent)
    : QWidget(parent),
      // The desktop program answers yes only after it put back the proxy settings a broken run
      // left behind, so the text says that instead of a phone's remedy.
      _text(makeLabel(QStringLiteral("上次 VPN 连接异常中断，云帆已恢复你原来的系统代理设置。"
                                     "若仍无法联网，请检查网络后点“重试”。"),
                      14, theme::ink::mutedInk)) {
  _text->setObjectName(QStringLiteral("recoveryText"));
  _text->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 0);
  layout->addWidget(_text);
  setRecoveryRequired(recoveryRequired);
}

void TunnelRecoveryNotice::setRecoveryRequired(bool required) {
  _recoveryRequired = required;
  setVisible(required);
}
