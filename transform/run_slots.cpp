#include "transform/run_slots.h"

namespace corvane {

char FileSelection[FileSelectionSize] = {};
std::uint16_t NameOffset = 0;
FileHandle RunLog = InvalidFileHandle;
FolderHandle SelectionFolder = InvalidFolderHandle;

bool PinSelectionFolder(const char* directory) {
    DropSelectionFolder();
    SelectionFolder = OpenFolder(directory);
    return SelectionFolder != InvalidFolderHandle;
}

void DropSelectionFolder() {
    if (SelectionFolder != InvalidFolderHandle) {
        CloseFolder(SelectionFolder);
        SelectionFolder = InvalidFolderHandle;
    }
}

} // namespace corvane
