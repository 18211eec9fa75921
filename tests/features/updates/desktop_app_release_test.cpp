/*
 * Checks that a desktop release manifest is accepted only when each of its fields meets the rules
 * of the chosen platform. A table changes or removes one key of a valid Windows manifest at a
 * time, so a rejection can be traced to a single rule. The Linux tests derive their manifest from
 * the Windows one and confirm that platform, application id, folder and file extension are tied
 * together. The error message names the platform whose rules were applied, not the one in the
 * manifest.
 */
#include "features/updates/domain/desktop_app_release.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/errors/format_exception.h"

namespace {

using nlohmann::json;

constexpr char kDownloadHost[] = "download.example.test";

// Holds two tolerated details besides the required fields: an unknown key, which is ignored, and a
// plus sign in the file name.
json ValidManifest() {
  return json::parse(R"({
    "schemaVersion": 1, "platform": "windows", "applicationId": "win.yunfan.client",
    "versionCode": 120, "versionName": "1.2.0", "sizeBytes": 48000000,
    "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
    "releaseNotes": ["更快的连接", "修复托盘图标"],
    "downloadUrl": "https://download.example.test/releases/windows/yunfan-windows-1.2.0+b.exe",
    "extra": {"ignored": true}})");
}

std::string Url(const std::string& tail) {
  return "https://download.example.test/releases/windows/" + tail;
}

struct ManifestCase {
  const char* name;
  const char* key;
  json value;
  bool accepted;
  // Comes last so that its default lets most rows omit it. When it is true the value is unused.
  bool remove = false;
};

void PrintTo(const ManifestCase& c, std::ostream* os) {
  *os << c.name;
}

class Manifest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(Manifest, IsJudgedByEveryRule) {
  const ManifestCase& c = GetParam();
  json manifest = ValidManifest();
  if (c.remove) {
    manifest.erase(c.key);
  } else {
    // Assigning nullptr would store a JSON null, which is why missing keys go through erase
    // instead.
    manifest[c.key] = c.value;
  }
  if (c.accepted) {
    EXPECT_NO_THROW(
        DesktopAppRelease::fromJson(manifest, kDownloadHost, ReleasePlatform::forWindows()));
    return;
  }
  try {
    DesktopAppRelease::fromJson(manifest, kDownloadHost, ReleasePlatform::forWindows());
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& error) {
    // The message is the same for each broken rule, so it cannot show which one failed; the row
    // name has to tell that.
    EXPECT_EQ(error.message().toStdString(), "Invalid Windows release manifest");
  }
}

// The notes are plain ASCII, so length is the same in bytes and in characters.
json Notes(int count, int length) {
  json notes = json::array();
  for (int i = 0; i < count; ++i) notes.push_back(std::string(length, 'n'));
  return notes;
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, Manifest,
    ::testing::Values(
        ManifestCase{"SchemaAsFloatOne", "schemaVersion", 1.0, true},
        ManifestCase{"SchemaTwo", "schemaVersion", 2, false},
        ManifestCase{"SchemaText", "schemaVersion", "1", false},
        ManifestCase{"PlatformOther", "platform", "Windows", false},
        ManifestCase{"ApplicationOther", "applicationId", "win.other", false},
        ManifestCase{"VersionCodeZero", "versionCode", 0, false},
        ManifestCase{"VersionCodeMax", "versionCode", 2100000000, true},
        ManifestCase{"VersionCodeAboveMax", "versionCode", 2100000001, false},
        ManifestCase{"VersionCodeFloat", "versionCode", 120.0, false},
        ManifestCase{"VersionCodeHuge", "versionCode", json::parse("18446744073709551615"), false},
        ManifestCase{"VersionNameEmpty", "versionName", "", false},
        ManifestCase{"VersionNameLongest", "versionName", std::string(161, 'v'), true},
        ManifestCase{"VersionNameTooLong", "versionName", std::string(162, 'v'), false},
        ManifestCase{"SizeZero", "sizeBytes", 0, false},
        ManifestCase{"SizeFloat", "sizeBytes", 10.5, false},
        ManifestCase{"ShaUpperCaseDigit", "sha256",
                     "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false},
        ManifestCase{"ShaShort", "sha256", std::string(63, 'a'), false},
        ManifestCase{"ShaTrailingNewline", "sha256", std::string(64, 'a') + "\n", false},
        ManifestCase{"ShaMissing", "sha256", nullptr, false, true},
        ManifestCase{"TwentyNotes", "releaseNotes", Notes(20, 500), true},
        ManifestCase{"TwentyOneNotes", "releaseNotes", Notes(21, 1), false},
        ManifestCase{"NoteOf501", "releaseNotes", Notes(1, 501), false},
        ManifestCase{"NoteNumber", "releaseNotes", json::array({1}), false},
        ManifestCase{"NotesMissing", "releaseNotes", nullptr, false, true},
        ManifestCase{"UrlOtherExtension", "downloadUrl", Url("yunfan-windows-1.2.0.msi"), false},
        ManifestCase{"UrlWithQuery", "downloadUrl", Url("yunfan-windows-1.2.0.exe?x=1"), false},
        ManifestCase{"UrlWithFragment", "downloadUrl", Url("yunfan-windows-1.2.0.exe#a"), false},
        ManifestCase{"UrlHttp", "downloadUrl",
                     "http://download.example.test/releases/windows/yunfan-windows-1.exe", false},
        ManifestCase{"UrlOtherHost", "downloadUrl",
                     "https://download.example.test.evil/releases/windows/yunfan-windows-1.exe",
                     false},
        ManifestCase{"UrlUpperCaseHost", "downloadUrl",
                     "https://DOWNLOAD.example.test/releases/windows/yunfan-windows-1.exe", true},
        ManifestCase{"UrlUserInfo", "downloadUrl",
                     "https://me@download.example.test/releases/windows/yunfan-windows-1.exe",
                     false},
        ManifestCase{"UrlExplicitPort", "downloadUrl",
                     "https://download.example.test:443/releases/windows/yunfan-windows-1.exe",
                     false},
        ManifestCase{"UrlTraversal", "downloadUrl", Url("../yunfan-windows-1.exe"), false},
        ManifestCase{"UrlEncodedSlash", "downloadUrl", Url("yunfan-windows-1%2F.exe"), false},
        ManifestCase{"UrlNumber", "downloadUrl", 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopAppRelease, KeepsVersionAndNotesInOrder) {
  const DesktopAppRelease release =
      DesktopAppRelease::fromJson(ValidManifest(), kDownloadHost, ReleasePlatform::forWindows());
  EXPECT_EQ(release.versionName().toStdString(), "1.2.0");
  EXPECT_EQ(release.versionCode(), 120);
  EXPECT_EQ(release.releaseNotes(), QStringList({"更快的连接", "修复托盘图标"}));
  // Newer means strictly greater by version code: 120 beats 119, but an installed 120 is not
  // offered the same release again.
  EXPECT_TRUE(release.isNewerThan(119));
  EXPECT_FALSE(release.isNewerThan(120));
}

// Changes only the three platform-bound fields. Version, size, hash and notes stay those of the
// Windows manifest, so both platforms share the rules for them.
json LinuxManifest() {
  json manifest = ValidManifest();
  manifest["platform"] = "linux";
  manifest["applicationId"] = "linux.yunfan.client";
  manifest["downloadUrl"] = "https://download.example.test/releases/linux/yunfan-linux-1.2.0.deb";
  return manifest;
}

TEST(DesktopAppRelease, HoldsALinuxManifestToTheLinuxRules) {
  const ReleasePlatform linuxRules = ReleasePlatform::forLinux();
  // The unchanged manifest has to pass first; otherwise the rejections below could come from a
  // fault in the base manifest.
  EXPECT_EQ(DesktopAppRelease::fromJson(LinuxManifest(), kDownloadHost, linuxRules).versionCode(),
            120);
  struct Case {
    const char* key;
    json value;
  };
  // Each row breaks one thing. The two URLs separate the extension from the folder: the first has
  // the Linux folder with .exe, the second the Windows folder with an otherwise valid .deb name.
  for (const Case& c : {
           Case{"platform", "windows"},
           Case{"applicationId", "win.yunfan.client"},
           Case{"downloadUrl",
                "https://download.example.test/releases/linux/yunfan-linux-1.2.0.exe"},
           Case{"downloadUrl",
                "https://download.example.test/releases/windows/yunfan-linux-1.2.0.deb"},
       }) {
    json manifest = LinuxManifest();
    manifest[c.key] = c.value;
    try {
      DesktopAppRelease::fromJson(manifest, kDownloadHost, linuxRules);
      // Prints the value as well as the key, because downloadUrl occurs in two rows.
      ADD_FAILURE() << c.key << " " << c.value << " accepted";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message().toStdString(), "Invalid Linux release manifest");
    }
  }
  // Neither platform takes the other's manifest.
  EXPECT_THROW(DesktopAppRelease::fromJson(ValidManifest(), kDownloadHost, linuxRules),
               FormatException);
  // The reverse direction needs its own check, since the rules come from the ReleasePlatform
  // argument and not from the manifest's platform field.
  EXPECT_THROW(
      DesktopAppRelease::fromJson(LinuxManifest(), kDownloadHost, ReleasePlatform::forWindows()),
      FormatException);
}

}  // namespace
