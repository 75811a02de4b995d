#pragma once

#include <cstddef>

// Multi-head scaled dot-product attention over rows of queries, keys and values, each row all
// heads side by side (head h is columns h * width / heads onwards).
namespace platform::linuxworld::whisper {

struct AttentionShape {
    int heads = 0;
    int width = 0;  // of all heads together
    // Row strides of the queries, of the keys and values, and of the output.
    int queryStride = 0;
    int keyStride = 0;
    int outStride = 0;
};

// out[rows] = softmax(q k^T / sqrt(width / heads)) v, head by head, over `keys` rows of keys and
// values. With `causalStart` >= 0, query row i sees keys 0 to causalStart + i only. `scores`
// holds rows * keys floats.
void attend(const AttentionShape& shape, const float* queries, int rows, const float* keys,
            const float* values, int keyCount, int causalStart, float* scores, float* out);

}  // namespace platform::linuxworld::whisper
