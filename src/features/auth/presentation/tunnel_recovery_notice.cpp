#include "features/auth/presentation/tunnel_recovery_notice.h"

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "codec/method_channel.h"
#include "features/auth/presentation/auth_form_widgets.h"

namespace {

constexpr QRgb kMutedInk = 0xFF5C6B63;

}  // namespace

TunnelRecoveryNotice::TunnelRecoveryNotice(yunfan::BinaryMessenger* messenger, QWidget* parent)
    : QWidget(parent),
      _text(makeLabel(QStringLiteral("上次 VPN 连接可能异常中断。若更新后持续无法联网，请重启手机"
                                     "再试，无需先卸载。以后更新前请先正常断开 VPN。"),
                      14, kMutedInk)) {
  _text->setObjectName(QStringLiteral("recoveryText"));
  _text->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 0);
  layout->addWidget(_text);
  // Takes no space until the native side says a recovery is needed.
  hide();
  _load(messenger);
}

QCoro::Task<void> TunnelRecoveryNotice::_load(yunfan::BinaryMessenger* messenger) {
  if (messenger == nullptr) co_return;
  QPointer<TunnelRecoveryNotice> self(this);
  const yunfan::MethodChannel channel(*messenger, kVpnRecoveryChannel);
  const yunfan::MethodResult answer = co_await channel.Invoke("getTunnelRecoveryRequired");
  if (!self) co_return;
  // An error answer or no handler at all leaves the notice empty; only a true shows it.
  const bool* flag = answer.IsSuccess() ? answer.value().GetIf<bool>() : nullptr;
  _recoveryRequired = flag != nullptr && *flag;
  setVisible(_recoveryRequired);
  emit loaded();
}
