#pragma once

#include <QString>

// The account service's base URL (an origin without a trailing slash): the environment variable
// YUNFAN_ACCOUNT_BASE_URL when set and not empty, else the build's compiled default.
QString accountServiceBaseUrl();
