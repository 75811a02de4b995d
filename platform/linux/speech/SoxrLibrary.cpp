/*
 * Opens soxr at run time and gives out one table of its functions for the whole process, or null
 * unless all five were found.
 */
#include "platform/linux/speech/SoxrLibrary.h"

#include <optional>

#include "platform/linux/speech/SharedLibrary.h"

namespace platform::linuxworld {

namespace {

std::optional<SoxrLibrary> open() {
    SoxrLibrary library{};
    SharedLibraryOpener opener;
    opener.open("libsoxr.so.0");
    DICTATE_RESOLVE(opener, library, soxr_create);
    DICTATE_RESOLVE(opener, library, soxr_delete);
    DICTATE_RESOLVE(opener, library, soxr_process);
    DICTATE_RESOLVE(opener, library, soxr_io_spec);
    DICTATE_RESOLVE(opener, library, soxr_quality_spec);
    if (!opener.ok()) return std::nullopt;
    return library;
}

}  // namespace

const SoxrLibrary* soxrLibrary() {
    // Initialised once even when threads race here; a failure is kept too, so later calls return
    // null without trying again.
    static const std::optional<SoxrLibrary> library = open();
    return library ? &*library : nullptr;
}

}  // namespace platform::linuxworld
