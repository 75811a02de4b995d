/*
 * Runs matrix products through OpenBLAS, whose functions are looked up at run time, and bounds the
 * threads it uses. Everything goes through the table that blasLibrary() gives. The thread
 * functions do nothing when that table is null, but the two products use it unchecked, so a caller
 * must have seen blasLibrary() succeed first.
 */
#include "platform/linux/speech/engines/whisper/Blas.h"

#include <sched.h>

#include <algorithm>

#include "platform/linux/speech/SharedLibrary.h"

namespace platform::linuxworld::whisper {

namespace {

int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // The affinity mask counts the cores this process may use, not those of the machine; when it
    // cannot be read, one thread is assumed.
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return std::max(1, CPU_COUNT(&cores));
}

}  // namespace

const BlasLibrary* blasLibrary() {
    return openOnce<BlasLibrary>([](SharedLibraryOpener& opener, BlasLibrary& library) {
        opener.open("libopenblas.so.0");
        DICTATE_RESOLVE(opener, library, cblas_sgemm);
        DICTATE_RESOLVE(opener, library, cblas_sgemv);
        DICTATE_RESOLVE(opener, library, openblas_set_num_threads);
        DICTATE_RESOLVE(opener, library, openblas_get_num_threads);
        DICTATE_RESOLVE(opener, library, openblas_get_corename);
    });
}

int limitBlasThreads(int wanted) {
    const auto* blas = blasLibrary();
    if (!blas) return 0;
#if defined(__SANITIZE_THREAD__)
    // OpenBLAS hands work to its threads through flags TSan cannot see: one thread, no false races.
    wanted = 1;
#endif
    // With 4 usable cores, a `wanted` of 8 gives 4, and 0 or less gives 1.
    const int threads = std::clamp(wanted, 1, usableCores());
    blas->openblas_set_num_threads(threads);
    return threads;
}

BlasThreadsWithin::BlasThreadsWithin(int wanted) {
    const auto* blas = blasLibrary();
    if (!blas) return;
    before_ = blas->openblas_get_num_threads();
    limitBlasThreads(wanted);
}

BlasThreadsWithin::~BlasThreadsWithin() {
    // `before_` is still 0 when the library was absent at construction, so there is nothing to
    // restore.
    if (before_ > 0) blasLibrary()->openblas_set_num_threads(before_);
}

void multiplyTransposed(int m, int n, int k, const float* a, int lda, const float* b, int ldb,
                        float* c, int ldc, float beta, float alpha) {
    const auto* blas = blasLibrary();
    if (m == 1) {
        // One row: y = B x, a matrix-vector product, which reads B once at memory speed.
        blas->cblas_sgemv(CblasRowMajor, CblasNoTrans, n, k, alpha, b, ldb, a, 1, beta, c, 1);
        return;
    }
    blas->cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, alpha, a, lda, b, ldb, beta,
                      c, ldc);
}

void multiply(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c,
              int ldc, float beta, float alpha) {
    // One row: c = a B is computed as y = B^T a, hence CblasTrans with B's own shape, k by n. The
    // steps of 1 need the row's values side by side in `a` and `c`; `lda` and `ldc` play no part.
    if (m == 1) {
        blasLibrary()->cblas_sgemv(CblasRowMajor, CblasTrans, k, n, alpha, b, ldb, a, 1, beta, c,
                                   1);
        return;
    }
    blasLibrary()->cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, alpha, a, lda, b,
                               ldb, beta, c, ldc);
}

}  // namespace platform::linuxworld::whisper
