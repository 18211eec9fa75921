#pragma once

#include <array>
#include <string_view>

namespace yunfan {

// Domain suffixes that the smart rule list always sends through the proxy, ahead of the rules
// that keep private and mainland-China destinations direct. They are one provider's services,
// which the mainland geo data would otherwise misjudge: its national search domains, its video
// service and video delivery, then its API, static-content, user-content, update and
// advertising domains.
inline constexpr std::array<std::string_view, 31> kSmartRouteSuffixes = {
    // National search domains.
    "google.com",
    "google.com.hk",
    "google.com.tw",
    "google.co.jp",
    "google.co.kr",
    "google.com.sg",
    "google.co.uk",
    "google.de",
    "google.fr",
    "google.ca",
    "google.com.au",
    "google.co.in",
    "google.ru",
    "google.es",
    "google.it",
    // Video service and video delivery.
    "youtube.com",
    "youtu.be",
    "youtube-nocookie.com",
    "yt.be",
    "ytimg.com",
    "googlevideo.com",
    "ggpht.com",
    // API, static content, user content, software updates and advertising.
    "googleapis.com",
    "gstatic.com",
    "googleusercontent.com",
    "gvt1.com",
    "gvt2.com",
    "doubleclick.net",
    "googlesyndication.com",
    "googleadservices.com",
    "google-analytics.com",
};

}  // namespace yunfan
