#pragma once

#include <QRgb>

// The ink-and-paper colours the pages draw with, besides the Material roles of the theme.
namespace theme::ink {

inline constexpr QRgb ink = 0xFF33463F;       // headings and body text
inline constexpr QRgb mutedInk = 0xFF5C6B63;  // secondary lines
inline constexpr QRgb mist = 0xFF8A968F;      // hints, chevrons, idle marks
inline constexpr QRgb paper = 0xFFF3F1E8;     // cards and the shell's column
inline constexpr QRgb page = 0xFFEDECE4;      // the page under the landscape
inline constexpr QRgb jade = 0xFF3F7A6E;      // accents, progress, selection
inline constexpr QRgb border = 0xFF6E8B83;    // card borders and ridges
inline constexpr QRgb active = 0xFF5E9A7A;    // an active membership
inline constexpr QRgb alert = 0xFFB4685C;     // warnings, errors, seals
inline constexpr QRgb gold = 0xFFB08D4F;      // tickets and highlights

}  // namespace theme::ink
