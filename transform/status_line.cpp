#include "transform/status_line.h"

#include "transform/temporary_file.h"

namespace corvane {

std::string StatusText(RunDirection direction, FileOutcome outcome, const std::string& name) {
    const bool encrypt = direction == RunDirection::Encrypt;
    const std::string past = encrypt ? "encrypted" : "decrypted";
    const std::string pastCapital = encrypt ? "Encrypted" : "Decrypted";
    const std::string temporary = TemporaryName(name);
    std::string text = "Status: ";
    // These texts are the log's format: their spelling and spacing stay as they are.
    switch (outcome) {
    case FileOutcome::Success:
        text += "the file was succesfully " + past + "!";
        break;
    case FileOutcome::ReadFailure:
        text += "Error! Couldn't read the file.";
        break;
    case FileOutcome::WriteFailure:
        text += "Error! Couldn't write the " + past + " file: Temp" + name;
        break;
    case FileOutcome::DeleteFailure:
        text += "Error! Couldn't delete the original file: " + name +
                ". Probably access was denied. " + pastCapital + " file has the name " + temporary;
        break;
    case FileOutcome::RenameFailure:
        text += "Error! Couldn't rename the " + past + " file: " + temporary + ". " + pastCapital +
                " file has the name" + temporary;
        break;
    }
    return text;
}

std::string StatusLine(const std::string& fullPath, const std::string& statusText) {
    std::string line = fullPath;
    if (line.size() < StatusColumn) {
        line.append(StatusColumn - line.size(), ' ');
    }
    line += statusText;
    // A name may hold any byte but the separator and NUL: a CR or LF of its own would
    // forge lines. One byte for one keeps the column.
    for (char& byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value == 0x7F) {
            byte = '?';
        }
    }
    line += "\r\n";
    return line;
}

} // namespace corvane
