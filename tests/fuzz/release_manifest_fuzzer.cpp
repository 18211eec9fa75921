// The body of the Windows release manifest: reading raises nothing but a format error, and an
// accepted release keeps at most 20 notes.

#include "app_fuzz_support.h"
#include "features/updates/data/release_manifest_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  fuzz::Decodes([&] {
    const DesktopAppRelease release = readReleaseManifest(
        body, QStringLiteral("download.yunfan.app"), ReleasePlatform::forWindows());
    fuzz::Check(release.releaseNotes().size() <= 20);
  });
  return 0;
}
