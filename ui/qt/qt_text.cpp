#include "ui/qt/qt_text.h"

#include <QFile>

namespace corvane::qt {

std::string ToSingleByte(const QString& text) {
    std::string bytes;
    for (const char32_t code : text.toUcs4()) {
        bytes.push_back(code < 0x100 ? static_cast<char>(code) : '?');
    }
    return bytes;
}

QString FromSingleByte(const char* text) {
    return text != nullptr ? QString::fromLatin1(text) : QString();
}

std::string PathBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace corvane::qt
