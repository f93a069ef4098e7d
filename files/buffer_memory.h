// How the process holds the buffers of whole files.
#pragma once

namespace corvane {

// Every thread allocates from one heap. Each worker thread would otherwise get a heap
// arena of its own, which keeps the file buffers it was given once they are freed, so
// that a run's memory grew with the workers to twice what the files in flight need; one
// heap hands what one worker freed to the next. Called once, at start, before any thread.
void ShareOneHeapAcrossThreads();

} // namespace corvane
