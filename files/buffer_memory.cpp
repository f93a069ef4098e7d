/*
 * Limits glibc's malloc to one arena for the whole process.
 */
#include "files/buffer_memory.h"

#include <malloc.h>

namespace corvane {

void ShareOneHeapAcrossThreads() {
    mallopt(M_ARENA_MAX, 1);
}

} // namespace corvane
