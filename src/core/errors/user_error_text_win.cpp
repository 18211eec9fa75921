/*
 * Supplies the Windows wording, which asks for a reinstall as administrator.
 */
#include "core/errors/user_error.h"

QString tunServiceUnavailableText() {
  return QStringLiteral("TUN 服务不可用。请以管理员身份重新安装云帆后重试，或改用系统代理模式。");
}
