// What the suites that start a batch run share: a batch run over names.
#pragma once

#include "app/run_slots.h"
#include "key/cipher_key.h"
#include "tests/support/scoped_run_workers.h"
#include "tests/support/test_files.h"
#include "transform/batch_run.h"
#include "transform/status_line.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// Whether one flush of the file system under `folder` covers everything in order there
// (OneFlushCoversFileSystem): which flushes a run takes, and where its lines may come.
bool OneFlushCovers(const std::string& folder);

// Whether a group's files there are made durable by flushes of the file system, one or two
// (OneFlushCoversFileSystem, SecondFlushCoversFileSystem), and not each by its own.
bool FileSystemFlushServesGroups(const std::string& folder);

// Runs one batch over `names` in `folder` with `key`, logging to `logPath`, and returns
// the log's content. One name takes the full-path form of the selection, several the
// folder-then-names form. Where the run stopped, when it did, goes to
// `failure` when given.
std::string RunBatch(RunDirection direction, const std::string& folder,
                     const std::vector<std::string>& names, CipherKey key,
                     const std::string& logPath, std::optional<LogFailure>* failure = nullptr);

} // namespace corvane::test
