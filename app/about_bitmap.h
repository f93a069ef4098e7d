// The About box's picture: the bytes of app/about_bitmap.bmp, built into the program.
#pragma once

#include <span>

namespace corvane {

constexpr int AboutBitmapWidth = 99;
constexpr int AboutBitmapHeight = 64;

std::span<const unsigned char> AboutBitmapBytes();

} // namespace corvane
