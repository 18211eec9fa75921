/*
 * Selects the Linux manifest rules as the current platform's.
 */
#include "features/updates/domain/release_platform.h"

ReleasePlatform ReleasePlatform::current() {
  return forLinux();
}
