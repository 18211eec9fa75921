/*
 * Pins the Linux wording of the TUN service error, including the install command the user must
 * run.
 */
#include <gtest/gtest.h>

#include "core/errors/user_error.h"

namespace {

TEST(UserError, TheTunServiceTextSaysHowToInstallTheServiceOnLinux) {
  EXPECT_EQ(chineseText(UserError::tunServiceUnavailable),
            QStringLiteral("TUN 服务不可用。请在终端运行 sudo /opt/yunfan/yunfan_service --install "
                           "安装并启动它后重试，或改用系统代理模式。"));
}

}  // namespace
