// The About box's picture: the bytes of app/about_bitmap.bmp, built into the program, and
// of app/about_bitmap_4x.bmp, the same drawing at four times the size each way.
#pragma once

#include <span>

namespace corvane {

constexpr int AboutBitmapWidth = 99;
constexpr int AboutBitmapHeight = 64;

constexpr int AboutBitmapDetail = 4;

std::span<const unsigned char> AboutBitmapBytes();
std::span<const unsigned char> AboutBitmapDetailBytes();

} // namespace corvane
