// The text modes by the console unit's names: what crtLastMode and crtTextMode speak and the
// video BIOS sets. A leaf, so that the video BIOS does not include the console it stands under.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t crtBW80 = 2;
inline constexpr std::uint16_t crtCO80 = 3;
inline constexpr std::uint16_t crtMono = 7;
inline constexpr std::uint16_t crtFont8x8 = 256; // added to CO80: 43 rows on EGA, 50 on VGA
