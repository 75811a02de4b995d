#pragma once

#include <cblas.h>

// OpenBLAS, opened by its own name (libopenblas.so.0) on first use rather than through the
// generic BLAS alternative, which may be the slow reference BLAS; commands without Whisper never
// load it.
namespace platform::linuxworld::whisper {

struct BlasLibrary {
    decltype(&::cblas_sgemm) cblas_sgemm;
    decltype(&::cblas_sgemv) cblas_sgemv;
    decltype(&::openblas_set_num_threads) openblas_set_num_threads;
    decltype(&::openblas_get_num_threads) openblas_get_num_threads;
    decltype(&::openblas_get_corename) openblas_get_corename;
};

// Opens the library once, from any thread. None when it or one of its functions is missing.
const BlasLibrary* blasLibrary();

// Lets OpenBLAS use at most `wanted` threads, and never more than the cores this process may
// run on (one in a TSan build); returns the count set, 0 without the library.
int limitBlasThreads(int wanted = 2);

// While it lives, OpenBLAS uses at most `wanted` threads, bounded as by limitBlasThreads; the
// count before comes back after. One thread at a time: the count is the library's own.
class BlasThreadsWithin {
  public:
    explicit BlasThreadsWithin(int wanted);
    ~BlasThreadsWithin();
    BlasThreadsWithin(const BlasThreadsWithin&) = delete;
    BlasThreadsWithin& operator=(const BlasThreadsWithin&) = delete;

  private:
    int before_ = 0;
};

// Row-major C[m x n] = A[m x k] * B^T + beta * C, with B stored as n rows of k (a linear layer's
// weight, as checkpoints store it); `lda`, `ldb`, `ldc` are row strides.
void multiplyTransposed(int m, int n, int k, const float* a, int lda, const float* b, int ldb,
                        float* c, int ldc, float beta = 0, float alpha = 1);
// Row-major C[m x n] = alpha * A[m x k] * B[k x n] + beta * C.
void multiply(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c,
              int ldc, float beta = 0, float alpha = 1);

}  // namespace platform::linuxworld::whisper
