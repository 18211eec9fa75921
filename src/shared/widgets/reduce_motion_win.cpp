/*
 * Inverts the Windows client-area animation setting; a failed query gives false.
 */
#include "shared/widgets/reduce_motion.h"

#include <windows.h>

bool platformReducesMotion() {
  BOOL enabled = TRUE;
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return false;
  return enabled == FALSE;
}
