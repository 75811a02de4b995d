/*
 * Opens the two decoder libraries and fills the table of function pointers through which the rest
 * of the engine calls them. A function added to `SpeechLibraries` needs its line here too, since
 * the struct only declares the pointer. The first caller may be `silenceDecoderLogging`, so merely
 * making an engine's loader can be what opens the libraries.
 */
#include "platform/linux/speech/engines/pocketsphinx/SpeechLibraries.h"

#include "platform/linux/speech/SharedLibrary.h"

namespace platform::linuxworld::pocketsphinx {

const SpeechLibraries* speechLibraries() {
    // The lambda captures nothing: the opener and the table to fill both come in as arguments, and
    // what `openOnce` returns goes to the caller as it is.
    return openOnce<SpeechLibraries>([](SharedLibraryOpener& opener, SpeechLibraries& libraries) {
        // PocketSphinx needs sphinxbase's symbols, which its own dependency on it brings along.
        opener.open("libsphinxbase.so.3");
        DICTATE_RESOLVE(opener, libraries, cmd_ln_init);
        DICTATE_RESOLVE(opener, libraries, cmd_ln_free_r);
        DICTATE_RESOLVE(opener, libraries, cmd_ln_int_r);
        DICTATE_RESOLVE(opener, libraries, cmd_ln_set_int_r);
        DICTATE_RESOLVE(opener, libraries, cmd_ln_float_r);
        DICTATE_RESOLVE(opener, libraries, cmd_ln_set_str_r);
        DICTATE_RESOLVE(opener, libraries, logmath_init);
        DICTATE_RESOLVE(opener, libraries, logmath_free);
        DICTATE_RESOLVE(opener, libraries, ngram_model_read);
        DICTATE_RESOLVE(opener, libraries, ngram_model_free);
        DICTATE_RESOLVE(opener, libraries, ngram_model_get_counts);
        DICTATE_RESOLVE(opener, libraries, ngram_word);
        DICTATE_RESOLVE(opener, libraries, err_set_logfp);
        // The `ps_` functions come from this second library, those above from sphinxbase. The
        // pointer types are taken from the headers at build time, so the 3 in both library names
        // has to stay in step with the headers: a library with another interface could be called
        // with the wrong arguments.
        opener.open("libpocketsphinx.so.3");
        DICTATE_RESOLVE(opener, libraries, ps_args);
        DICTATE_RESOLVE(opener, libraries, ps_init);
        DICTATE_RESOLVE(opener, libraries, ps_free);
        DICTATE_RESOLVE(opener, libraries, ps_get_config);
        DICTATE_RESOLVE(opener, libraries, ps_get_lm);
        DICTATE_RESOLVE(opener, libraries, ps_set_lm);
        DICTATE_RESOLVE(opener, libraries, ps_set_search);
        DICTATE_RESOLVE(opener, libraries, ps_start_stream);
        DICTATE_RESOLVE(opener, libraries, ps_start_utt);
        DICTATE_RESOLVE(opener, libraries, ps_end_utt);
        DICTATE_RESOLVE(opener, libraries, ps_process_raw);
        DICTATE_RESOLVE(opener, libraries, ps_get_hyp);
        DICTATE_RESOLVE(opener, libraries, ps_get_in_speech);
        DICTATE_RESOLVE(opener, libraries, ps_get_n_frames);
        DICTATE_RESOLVE(opener, libraries, ps_get_feat);
        DICTATE_RESOLVE(opener, libraries, ps_seg_iter);
        DICTATE_RESOLVE(opener, libraries, ps_seg_next);
        DICTATE_RESOLVE(opener, libraries, ps_seg_word);
        DICTATE_RESOLVE(opener, libraries, ps_seg_frames);
        DICTATE_RESOLVE(opener, libraries, ps_seg_free);
    });
}

}  // namespace platform::linuxworld::pocketsphinx
