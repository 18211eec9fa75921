#pragma once

namespace yunfan {

// Chooses how text is drawn, before the application object exists. On Windows: FreeType, which
// draws the colour flags of the bundled emoji font; Qt's DirectWrite engine cannot draw that
// font's bitmap glyphs (under Wine it crashes on them). Nothing changes where the user or a
// test named a platform in QT_QPA_PLATFORM, or on Linux.
void SelectFontEngine();

// Makes the fonts the pages ask for by name available to the application: on Windows the ones
// shipped in the "fonts" folder beside the program (Windows has no colour emoji font with
// country flags); on Linux the system's packages provide them, so nothing happens. A font that
// cannot be loaded is skipped.
void LoadBundledFonts();

}  // namespace yunfan
