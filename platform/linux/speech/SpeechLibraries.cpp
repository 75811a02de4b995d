/*
 * Loads sphinxbase, PocketSphinx and soxr at run time and gathers their functions in one table
 * shared by the whole process. Each library is opened just before its functions are resolved,
 * because the opener looks names up only in the library it opened last. One missing library or
 * function makes the whole table unavailable.
 */
#include "platform/linux/speech/SpeechLibraries.h"

#include <dlfcn.h>

#include <optional>

namespace platform::linuxworld {

namespace {

// Resolves each function by its own name, so that a pointer can only ever hold the function its
// type was taken from.
class Opener {
  public:
    bool open(const char* soname) {
        // RTLD_NOW makes a library with unresolved functions fail here rather than at a later
        // call; RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        // A failure sticks: a later library that opens well does not turn this true again, so one
        // check at the end is enough.
        ok_ = ok_ && handle_;
        return ok_;
    }
    template <typename Function>
    void resolve(Function& function, const char* name) {
        function = handle_ ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
        ok_ = ok_ && function;
    }
    bool ok() const { return ok_; }

  private:
    void* handle_ = nullptr;
    bool ok_ = true;
};

// The field's name is also the symbol looked up, so the two cannot drift apart.
#define DICTATE_RESOLVE(opener, libraries, name) opener.resolve(libraries.name, #name)

std::optional<SpeechLibraries> open() {
    SpeechLibraries libraries{};
    Opener opener;
    // PocketSphinx needs sphinxbase's symbols, which its own dependency on it brings along.
    opener.open("libsphinxbase.so.3");
    DICTATE_RESOLVE(opener, libraries, cmd_ln_init);
    DICTATE_RESOLVE(opener, libraries, cmd_ln_free_r);
    DICTATE_RESOLVE(opener, libraries, err_set_logfp);
    opener.open("libpocketsphinx.so.3");
    DICTATE_RESOLVE(opener, libraries, ps_args);
    DICTATE_RESOLVE(opener, libraries, ps_init);
    DICTATE_RESOLVE(opener, libraries, ps_free);
    DICTATE_RESOLVE(opener, libraries, ps_start_utt);
    DICTATE_RESOLVE(opener, libraries, ps_end_utt);
    DICTATE_RESOLVE(opener, libraries, ps_process_raw);
    DICTATE_RESOLVE(opener, libraries, ps_get_hyp);
    DICTATE_RESOLVE(opener, libraries, ps_get_in_speech);
    DICTATE_RESOLVE(opener, libraries, ps_get_n_frames);
    opener.open("libsoxr.so.0");
    DICTATE_RESOLVE(opener, libraries, soxr_create);
    DICTATE_RESOLVE(opener, libraries, soxr_delete);
    DICTATE_RESOLVE(opener, libraries, soxr_process);
    DICTATE_RESOLVE(opener, libraries, soxr_io_spec);
    DICTATE_RESOLVE(opener, libraries, soxr_quality_spec);
    if (!opener.ok()) return std::nullopt;
    return libraries;
}

#undef DICTATE_RESOLVE

}  // namespace

const SpeechLibraries* speechLibraries() {
    // The first caller does the loading while others wait; the outcome, failure included, stays
    // for the life of the process.
    static const std::optional<SpeechLibraries> libraries = open();
    return libraries ? &*libraries : nullptr;
}

}  // namespace platform::linuxworld
