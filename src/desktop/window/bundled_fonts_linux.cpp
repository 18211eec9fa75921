#include "desktop/window/bundled_fonts.h"

namespace yunfan {

void LoadBundledFonts() {}

}  // namespace yunfan
