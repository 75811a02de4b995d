#pragma once

#include <soxr.h>

namespace platform::linuxworld {

// soxr, which converts captured audio to the rate an engine hears, opened on first use like the
// engines' own libraries, so that commands without a recognizer never load it.
struct SoxrLibrary {
    decltype(&::soxr_create) soxr_create;
    decltype(&::soxr_delete) soxr_delete;
    decltype(&::soxr_process) soxr_process;
    decltype(&::soxr_io_spec) soxr_io_spec;
    decltype(&::soxr_quality_spec) soxr_quality_spec;
};

// Opens the library once, from any thread. None when it or one of its functions is missing: the
// installation is broken.
const SoxrLibrary* soxrLibrary();

}  // namespace platform::linuxworld
