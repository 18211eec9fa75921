#include "features/auth/presentation/tunnel_recovery_notice.h"

#include <QLabel>
#include <QVBoxLayout>

#include "features/auth/presentation/auth_form_widgets.h"
#include "shared/theme/ink_palette.h"

TunnelRecoveryNotice::TunnelRecoveryNotice(bool recoveryRequired, QWidget* parent)
    : QWidget(parent),
      _text(makeLabel(QStringLiteral("上次 VPN 连接可能异常中断。若更新后持续无法联网，请重启手机"
                                     "再试，无需先卸载。以后更新前请先正常断开 VPN。"),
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
