// What the file services know of the handles they gave out, for the fault seam and for
// the one-holder rule of OpenFile. Internal to the file services.
#pragma once

#include "files/file_services.h"

#include <string>
#include <sys/stat.h>

namespace corvane::open_registry {

// The path a file handle was opened with; empty for a handle the services did not give.
std::string PathOf(FileHandle handle);

// Records the handle unless the file is already claimed through the services; checked and
// recorded under one lock, so two threads opening one file cannot both claim it.
bool Claim(FileHandle handle, const char* path, const struct stat& status);
void Release(FileHandle handle);

// The path a folder handle was opened with.
std::string FolderPathOf(FolderHandle folder);
void RecordFolder(FolderHandle folder, const char* path);
void ReleaseFolder(FolderHandle folder);

// The folder's path and the name, with one separator between them.
std::string PathOf(const FileAt& file);

} // namespace corvane::open_registry
