/*
 * Runs the release manifest fetch against a local scripted HTTP server and checks which answers
 * yield a release and which end in a format error with a given text. A test scripts the manifest
 * path first, then awaits the fetch to its end and looks at the outcome, which holds a value or an
 * error. The host passed beside the base URL is compared with the manifest's download URL, so the
 * two must name the same host for a fetch to succeed. The platform argument picks both the path
 * requested and the manifest identity accepted.
 */
#include "features/updates/data/release_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/raised_errors.h"
#include "support/scripted_http_server.h"
#include "support/task_outcome.h"

namespace yunfan::testing {
namespace {

using Answer = ScriptedHttpServer::Answer;

constexpr char kWindowsManifestPath[] = "/releases/windows/latest.json";
constexpr char kManifest[] = R"({
  "schemaVersion": 1, "platform": "windows", "applicationId": "win.yunfan.client",
  "versionCode": 120, "versionName": "1.2.0", "sizeBytes": 48000000,
  "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
  "releaseNotes": [],
  "downloadUrl": "https://download.example.test/releases/windows/yunfan-windows-1.2.0.exe"})";

// The manifest padded with trailing blanks to exactly `size` bytes: still valid JSON.
std::string PaddedManifest(std::size_t size) {
  std::string body = kManifest;
  // Grows the body only while `size` is at least the manifest's own length; a smaller size would
  // cut the JSON short.
  body.resize(size, ' ');
  return body;
}

class ReleaseManifestTest : public ::testing::Test {
 protected:
  // Passes the same download host that kManifest names, so a refusal seen through this helper
  // stems from the scripted answer and not from the host check.
  Outcome<DesktopAppRelease> Fetch() {
    return AwaitOutcome(fetchWindowsRelease({server.baseUrl(), "download.example.test"},
                                            ReleasePlatform::forWindows()));
  }

  ScriptedHttpServer server;
};

TEST_F(ReleaseManifestTest, FetchesTheManifestWithoutCaches) {
  // 32768 bytes (32 KiB) is the largest body accepted; the next test adds one byte and is refused.
  server.script("GET", kWindowsManifestPath, Answer{.body = PaddedManifest(32768)});
  const auto fetched = Fetch();
  ASSERT_TRUE(fetched.value) << errorText(fetched.error).toStdString();
  EXPECT_EQ(fetched.value->versionCode(), 120);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
  EXPECT_FALSE(requests[0].hasHeader("authorization"));
}

TEST_F(ReleaseManifestTest, RejectsAnOversizedBodyBeforeParsingIt) {
  server.script("GET", kWindowsManifestPath, Answer{.body = PaddedManifest(32769)});
  ExpectFormatException(Fetch().error, "Release manifest unavailable");
  // Without a declared length the cap holds while the body streams in.
  server.script("GET", kWindowsManifestPath,
                Answer{.body = PaddedManifest(8 << 20), .chunkBytes = 64 * 1024});
  // 8 << 20 is 8 MiB, sent in 64 KiB chunks, so the first chunk alone already exceeds the 32 KiB
  // cap.
  ExpectFormatException(Fetch().error, "Release manifest unavailable");
}

TEST_F(ReleaseManifestTest, RejectsUnavailableAndMalformedManifests) {
  struct Case {
    Answer answer;
    const char* message;
  };
  // The 404 carries a valid manifest, so the status alone refuses it. The 20000 brackets stay
  // below the 32768-byte cap and therefore reach the JSON step, as does the byte \xff, which is
  // not valid UTF-8. The last body parses but lacks the remaining members, hence the different
  // message.
  for (const Case& c : {
           Case{Answer{.status = 404, .body = kManifest}, "Release manifest unavailable"},
           Case{Answer{.status = 204}, "Release manifest unavailable"},
           Case{Answer{.body = "[1]"}, "Invalid release JSON"},
           Case{Answer{.body = "{\"versionName\":\"\xff\"}"}, "Invalid release JSON"},
           Case{Answer{.body = std::string(20000, '[')}, "Invalid release JSON"},
           Case{Answer{.body = R"({"schemaVersion":1})"}, "Invalid Windows release manifest"},
       }) {
    server.script("GET", kWindowsManifestPath, c.answer);
    ExpectFormatException(Fetch().error, c.message);
  }
}

TEST_F(ReleaseManifestTest, HoldsTheDownloadToTheConfiguredHost) {
  server.script("GET", kWindowsManifestPath, Answer{.body = kManifest});
  // The manifest is the valid one from the other tests; just the expected host differs from the
  // one in its download URL.
  const auto fetched = AwaitOutcome(fetchWindowsRelease({server.baseUrl(), "downloads.other.test"},
                                                        ReleasePlatform::forWindows()));
  ExpectFormatException(fetched.error, "Invalid Windows release manifest");
}

TEST_F(ReleaseManifestTest, ReadsTheLinuxManifestForLinux) {
  // Scripts the Linux path alone, so a fetch that ignored the platform argument and asked for the
  // Windows path would not receive this manifest.
  server.script("GET", "/releases/linux/latest.json", Answer{.body = R"({
    "schemaVersion": 1, "platform": "linux", "applicationId": "linux.yunfan.client",
    "versionCode": 130, "versionName": "1.3.0", "sizeBytes": 30000000,
    "sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
    "releaseNotes": [],
    "downloadUrl": "https://download.example.test/releases/linux/yunfan-linux-1.3.0.deb"})"});
  const auto fetched = AwaitOutcome(fetchWindowsRelease({server.baseUrl(), "download.example.test"},
                                                        ReleasePlatform::forLinux()));
  ASSERT_TRUE(fetched.value) << errorText(fetched.error).toStdString();
  EXPECT_EQ(fetched.value->versionCode(), 130);
#ifdef _WIN32
  EXPECT_EQ(ReleasePlatform::current().name, QStringLiteral("windows")) << "this build's own";
#else
  EXPECT_EQ(ReleasePlatform::current().name, QStringLiteral("linux")) << "this build's own";
#endif
}

}  // namespace
}  // namespace yunfan::testing
