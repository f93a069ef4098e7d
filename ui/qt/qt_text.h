// Text between the program's bytes and Qt's strings.
#pragma once

#include <QString>

#include <string>

namespace corvane::qt {

// Text is single-byte: one character is one byte, and a character without a byte of its
// own reads as '?'.
std::string ToSingleByte(const QString& text);
QString FromSingleByte(const char* text);

// Paths are the file system's bytes, which Qt reads and writes in the locale's encoding.
std::string PathBytes(const QString& path);

} // namespace corvane::qt
