#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/config/config_file_result.h"

namespace yunfan {

struct ConnectionProfile;
class RuntimeDirectory;

// The configuration's file name inside a runtime directory.
inline constexpr char kMihomoConfigFileName[] = "mihomo.yaml";

// The text of mihomo.yaml for a validated `profile`: LF line ends, no byte-order mark, every
// free-text value quoted with `QuoteJsonString`, and the TUN and DNS block only for "tun".
std::string RenderMihomoConfig(const ConnectionProfile& profile, std::string_view controller_secret,
                               int mixed_port);

// Creates `runtime_directory` if needed and writes mihomo.yaml into it through `file_system`,
// replacing any earlier file. Fails with "invalid_proxy_port" (nothing created),
// "runtime_dir_unavailable" or "config_write_failed"; a failed write or close leaves the partly
// written file in place.
ConfigFileResult WriteMihomoConfig(const ConnectionProfile& profile,
                                   const std::filesystem::path& runtime_directory,
                                   std::string_view controller_secret, int mixed_port,
                                   RuntimeDirectory& file_system);

// As above, on the real file system.
ConfigFileResult WriteMihomoConfig(const ConnectionProfile& profile,
                                   const std::filesystem::path& runtime_directory,
                                   std::string_view controller_secret, int mixed_port);

}  // namespace yunfan
