#pragma once

#include <QString>

// The field rules of the full sign-in pages. Each returns the message shown under the field, or
// an empty text when the value passes.
namespace signInRules {

// Trimmed: empty → "请输入邮箱。"; without "@" → "请输入有效邮箱。".
QString email(const QString& text);
// Empty → "请输入密码。"; no length rule.
QString loginPassword(const QString& text);
// Empty → "请输入密码。"; fewer than 8 characters (untrimmed) → "密码至少需要 8 个字符。".
QString newPassword(const QString& text);
// Trimmed length not exactly 6 → "请输入 6 位邮箱验证码。" (any characters).
QString verificationCode(const QString& text);

}  // namespace signInRules
