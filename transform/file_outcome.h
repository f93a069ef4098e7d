// Which way a run goes, and what the rewrite of one file came to: what its log line says.
#pragma once

namespace corvane {

enum class RunDirection { Encrypt, Decrypt };

enum class FileOutcome { Success, ReadFailure, WriteFailure, DeleteFailure, RenameFailure };

} // namespace corvane
