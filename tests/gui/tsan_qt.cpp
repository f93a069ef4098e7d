// What ThreadSanitizer is told in the busy run's tests, whose page thread is Qt's. Qt and
// the libraries under it (D-Bus, GLib) are not built for it: it cannot see the locks and
// atomics they hand work between threads with, so it takes what they do for races.
//
// Qt's own calls into the C library (its frees, reads and writes of buffers, its locking
// in libdbus) are not looked at. A functor posted to another thread is made on the
// poster's thread and run, then freed, on the other, ordered only by Qt's event queue:
// races on the functor object of a QMetaObject::invokeMethod are let go. Everything our
// code reads and writes is still checked, the run's counters read by the page's ticks
// among it.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:invokeMethod\n";
}
