// Built into dictate only under ThreadSanitizer. libpulse creates some of its mutexes lazily and
// publishes them with atomics of its own, which an uninstrumented library hides from TSan; the
// first lock of such a mutex on another thread then looks like a race inside pa_mutex_lock.
// Everything that dictate itself shares with the audio thread is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:pa_mutex_lock\n";
}
