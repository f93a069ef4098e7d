#include "app/run_slots.h"

#include "base/selection_layout.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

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

void ResetRunSlots() {
    std::memset(FileSelection, 0, sizeof FileSelection);
    NameOffset = 0;
    if (RunLog != InvalidFileHandle) {
        CloseFile(RunLog);
        RunLog = InvalidFileHandle;
    }
    DropSelectionFolder();
}

// hardware_concurrency may not know, and says 0.
unsigned RunWorkers = std::clamp(std::thread::hardware_concurrency(), 1u, MaxRunWorkers);
unsigned RunGroupFiles = MaxGroupFiles;

RunInputs TakeRunInputs(RunDirection direction, CipherKey key, const char* selectionDirectory,
                        const char (&fileSelection)[FileSelectionSize]) {
    RunInputs inputs;
    inputs.direction = direction;
    inputs.key = key;
    if (SelectionFolder != InvalidFolderHandle) {
        inputs.folder = OwnedFolder(DuplicateFolder(SelectionFolder));
    }
    inputs.directory = selectionDirectory;
    inputs.views = ViewsOfFolder(inputs.directory);
    inputs.names = SelectionNames(fileSelection, FileSelectionSize, NameOffset);
    inputs.log = OwnedFile(std::exchange(RunLog, InvalidFileHandle));
    inputs.workers = std::clamp(RunWorkers, 1u, MaxRunWorkers);
    inputs.groupFiles = std::clamp(RunGroupFiles, 1u, MaxGroupFiles);
    return inputs;
}

} // namespace corvane
