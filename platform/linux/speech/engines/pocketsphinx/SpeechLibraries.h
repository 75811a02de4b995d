#pragma once

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace platform::linuxworld::pocketsphinx {

// PocketSphinx and its sphinxbase, opened on first use rather than when the program
// starts: they pull in BLAS, LAPACK, gfortran and OpenMP, which `dictate list` and every other
// command without a recognizer would otherwise pay for. Every call into them goes through here.
struct SpeechLibraries {
    decltype(&::cmd_ln_init) cmd_ln_init;
    decltype(&::cmd_ln_free_r) cmd_ln_free_r;
    decltype(&::cmd_ln_int_r) cmd_ln_int_r;
    decltype(&::cmd_ln_set_int_r) cmd_ln_set_int_r;
    decltype(&::cmd_ln_float_r) cmd_ln_float_r;
    decltype(&::cmd_ln_set_str_r) cmd_ln_set_str_r;
    decltype(&::logmath_init) logmath_init;
    decltype(&::logmath_free) logmath_free;
    decltype(&::ngram_model_read) ngram_model_read;
    decltype(&::ngram_model_free) ngram_model_free;
    decltype(&::ngram_model_get_counts) ngram_model_get_counts;
    decltype(&::ngram_word) ngram_word;
    decltype(&::err_set_logfp) err_set_logfp;
    decltype(&::ps_args) ps_args;
    decltype(&::ps_init) ps_init;
    decltype(&::ps_free) ps_free;
    decltype(&::ps_get_config) ps_get_config;
    decltype(&::ps_get_lm) ps_get_lm;
    decltype(&::ps_set_lm) ps_set_lm;
    decltype(&::ps_set_search) ps_set_search;
    decltype(&::ps_start_stream) ps_start_stream;
    decltype(&::ps_start_utt) ps_start_utt;
    decltype(&::ps_end_utt) ps_end_utt;
    decltype(&::ps_process_raw) ps_process_raw;
    decltype(&::ps_get_hyp) ps_get_hyp;
    decltype(&::ps_get_in_speech) ps_get_in_speech;
    decltype(&::ps_get_n_frames) ps_get_n_frames;
    decltype(&::ps_get_feat) ps_get_feat;
    decltype(&::ps_seg_iter) ps_seg_iter;
    decltype(&::ps_seg_next) ps_seg_next;
    decltype(&::ps_seg_word) ps_seg_word;
    decltype(&::ps_seg_frames) ps_seg_frames;
    decltype(&::ps_seg_free) ps_seg_free;
};

// Opens the libraries once, from any thread; they stay open for the life of the process. None
// when one of them or one of its functions is missing: the installation is broken.
const SpeechLibraries* speechLibraries();

}  // namespace platform::linuxworld::pocketsphinx
