#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "context.h"

namespace yunfan::devserver {

// The web host's side: the release manifests and the download page. The announced release is
// kept in the database so a test or a person can make the update prompt appear; it is announced
// for both platforms. Each function runs inside the caller's Transaction.

enum class ReleasePlatform { kWindows, kLinux };

// What "/releases/windows/latest.json" (an .exe installer) or "/releases/linux/latest.json" (a
// .deb package) describes; every rule the client checks holds.
nlohmann::json ReleaseManifest(Context& context, ReleasePlatform platform);

// Announces another release; 422 for a code outside 1..2100000000, a name that cannot appear in
// the installer's file name, or more than 20 notes (each at most 500 characters).
void SetRelease(Context& context, std::int64_t version_code, const std::string& version_name,
                const std::vector<std::string>& release_notes);

// The product page with its "#download" section naming the announced release.
std::string DownloadPage(Context& context);

}  // namespace yunfan::devserver
