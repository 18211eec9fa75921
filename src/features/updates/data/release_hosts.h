#pragma once

#include <QString>

// Where releases are described and downloaded from.
struct ReleaseHosts {
  // The product web site's origin ("https://yunfan.app"), without a trailing slash.
  QString webOrigin;
  // The only host a release manifest may name for the installer ("download.yunfan.app").
  QString downloadHost;
};

// The environment variables YUNFAN_WEB_HOST and YUNFAN_DOWNLOAD_HOST when set and not empty,
// else the build's compiled defaults. A web host without a scheme means HTTPS.
ReleaseHosts configuredReleaseHosts();
