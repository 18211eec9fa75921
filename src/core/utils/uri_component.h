#pragma once

#include <QString>

// Percent-encodes `text` as one URI component: UTF-8 bytes, everything but letters, digits and
// -_.!~*'() escaped, so the result is safe as a path segment or part of a key.
QString encodeUriComponent(const QString& text);
