/*
 * Plain checks without state, each returning the first complaint that applies or an empty text.
 */
#include "features/auth/presentation/sign_in_rules.h"

namespace signInRules {

QString email(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("请输入邮箱。");
  if (!trimmed.contains(QLatin1Char('@'))) return QStringLiteral("请输入有效邮箱。");
  return {};
}

QString loginPassword(const QString& text) {
  return text.isEmpty() ? QStringLiteral("请输入密码。") : QString();
}

QString newPassword(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("请输入密码。");
  // Counts UTF-16 units, so an emoji outside the basic plane counts as two.
  if (text.size() < 8) return QStringLiteral("密码至少需要 8 个字符。");
  return {};
}

QString verificationCode(const QString& text) {
  // Surrounding spaces are ignored: " 123456 " passes, "12345" does not.
  return text.trimmed().size() != 6 ? QStringLiteral("请输入 6 位邮箱验证码。") : QString();
}

}  // namespace signInRules
