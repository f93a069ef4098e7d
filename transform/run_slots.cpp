#include "transform/run_slots.h"

namespace corvane {

char FileSelection[FileSelectionSize] = {};
std::uint16_t NameOffset = 0;
FileHandle RunLog = InvalidFileHandle;

} // namespace corvane
