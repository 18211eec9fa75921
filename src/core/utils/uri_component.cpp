#include "core/utils/uri_component.h"

#include <QUrl>

QString encodeUriComponent(const QString& text) {
  // Qt keeps only the unreserved set; these are the characters a URI component also keeps.
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}
