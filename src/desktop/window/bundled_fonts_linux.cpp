/*
 * Does nothing on Linux, so shared start-up code needs no condition.
 */
#include "desktop/window/bundled_fonts.h"

namespace yunfan {

void SelectFontEngine() {}

void LoadBundledFonts() {}

}  // namespace yunfan
