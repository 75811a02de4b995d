/*
 * Fills a table of soxr function pointers by opening libsoxr.so.0 at run time. The lambda runs
 * once, and a single failed step makes the result null for the whole process.
 */
#include "platform/linux/speech/SoxrLibrary.h"

#include "platform/linux/speech/SharedLibrary.h"

namespace platform::linuxworld {

const SoxrLibrary* soxrLibrary() {
    return openOnce<SoxrLibrary>([](SharedLibraryOpener& opener, SoxrLibrary& library) {
        opener.open("libsoxr.so.0");
        DICTATE_RESOLVE(opener, library, soxr_create);
        DICTATE_RESOLVE(opener, library, soxr_delete);
        DICTATE_RESOLVE(opener, library, soxr_process);
        DICTATE_RESOLVE(opener, library, soxr_io_spec);
        DICTATE_RESOLVE(opener, library, soxr_quality_spec);
    });
}

}  // namespace platform::linuxworld
