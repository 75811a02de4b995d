/*
 * Computes attention one head at a time, picking a head's columns by pointer offset and stepping
 * over the other heads with the strides. Each head overwrites the same scores buffer, which holds
 * its weights only until they are multiplied with the values.
 */
#include "platform/linux/speech/engines/whisper/Attention.h"

#include <algorithm>
#include <cmath>

#include "platform/linux/speech/engines/whisper/Blas.h"
#include "platform/linux/speech/engines/whisper/Kernels.h"

namespace platform::linuxworld::whisper {

void attend(const AttentionShape& shape, const float* queries, int rows, const float* keys,
            const float* values, int keyCount, int causalStart, float* scores, float* out) {
    const int headWidth = shape.width / shape.heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    for (int head = 0; head < shape.heads; ++head) {
        const int column = head * headWidth;
        multiplyTransposed(rows, keyCount, headWidth, queries + column, shape.queryStride,
                           keys + column, shape.keyStride, scores, keyCount, 0, scale);
        for (int row = 0; row < rows; ++row) {
            float* line = scores + static_cast<std::size_t>(row) * keyCount;
            // With 10 keys and a causalStart of 4, row 0 sees 5 keys and row 2 sees 7.
            const int seen = causalStart < 0 ? keyCount : std::min(keyCount, causalStart + row + 1);
            kernels::softmax(line, static_cast<std::size_t>(seen));
            // Hidden keys get weight zero because the multiplication below still runs over all
            // keyCount columns.
            std::fill(line + seen, line + keyCount, 0.0f);
        }
        multiply(rows, headWidth, keyCount, scores, keyCount, values + column, shape.keyStride,
                 out + column, shape.outStride);
    }
}

}  // namespace platform::linuxworld::whisper
