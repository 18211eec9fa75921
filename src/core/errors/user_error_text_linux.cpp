/*
 * Supplies the Linux wording, which names the service's install command.
 */
#include "core/errors/user_error.h"

QString tunServiceUnavailableText() {
  return QStringLiteral(
      "TUN 服务不可用。请在终端运行 sudo /opt/yunfan/yunfan_service --install "
      "安装并启动它后重试，或改用系统代理模式。");
}
