#pragma once
// The listener's frame and the turn of world directions into it. The renderer
// builds the basis once per block on the render thread; the reverb core holds
// a reference to the renderer's basis so that its late field stays fixed in
// the world when the listener turns.

namespace vell3 {

// The listener's frame in world coordinates: 3 x 3 single-precision floats,
// row-major; row k is the frame's k-th axis (x forward, y left, z up).
struct ListenerBasis {
    float m[9];
};

// (x', y', z') = basis rows . (x, y, z): a plain single-precision
// matrix-vector product. Never fails.
inline void rotateToListener(const ListenerBasis& basis, float x, float y, float z, float* outX,
                             float* outY, float* outZ) noexcept {
    *outX = basis.m[0] * x + basis.m[1] * y + basis.m[2] * z;
    *outY = basis.m[3] * x + basis.m[4] * y + basis.m[5] * z;
    *outZ = basis.m[6] * x + basis.m[7] * y + basis.m[8] * z;
}

}  // namespace vell3
