#pragma once

namespace yunfan {

// Makes the fonts the pages ask for by name available to the application: on Windows the ones
// shipped in the "fonts" folder beside the program (Windows has neither the icon font nor a
// colour emoji font with country flags); on Linux the system's packages provide them, so nothing
// happens. A font that cannot be loaded is skipped.
void LoadBundledFonts();

}  // namespace yunfan
