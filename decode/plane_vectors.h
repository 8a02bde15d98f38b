// The interleave of whole groups in vector registers, shared by the SSE2
// way (decode/planes.cpp, for every x86-64 processor) and the AVX2 way
// (decode/planes_avx2.cpp, compiled for AVX2 on its own and called only
// where the processor has it). Internal to the plane unpacking.
//
// Everything here has internal linkage in each file that includes it, so
// that no function compiled for AVX2 can stand in for one of the baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KIT_X86_VECTORS 1
#define KIT_AVX2_WAY 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// WebAssembly with SIMD (the web build): emscripten carries the SSE2
// intrinsics over to its 128-bit vectors, so the SSE2 way serves there.
#include <emmintrin.h>
#define KIT_X86_VECTORS 1
#endif

namespace kit {

// The groups of whole AVX2 steps (32 at a time), as whole_steps below;
// returns how many it did.
size_t avx2_plane_groups(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above);

namespace plane_vectors {
namespace {

// Group k's output byte j is made of bit pair j of the four plane bytes,
// plane 3's in bits 1-0 up to plane 0's in bits 7-6: as a 4 by 4 matrix of
// bit pairs, with a row for each plane from plane 3 up and a column for
// each pair, the output bytes are the rows of its transpose. A transpose
// exchanges the off-diagonal pairs of each 2 by 2 block (rows 2 bits
// apart), then the off-diagonal blocks (4 bits apart), in all bytes of a
// register at once: a delta swap, whose 16-bit shifts move no bit that its
// mask keeps across a byte's boundary.
template <class V>
inline void exchange(typename V::type& x, typename V::type& y, int shift, int mask)
{
    const typename V::type t = V::and_(V::xor_(V::shift_right_16(x, shift), y), V::splat(mask));
    y = V::xor_(y, t);
    x = V::xor_(x, V::shift_left_16(t, shift));
}

// The zigzag mapping, (b >> 1) ^ (b & 1 ? 0xFF : 0) in every byte: bit 0
// moved to each byte's sign selects the bytes to invert.
template <class V>
inline typename V::type zigzag(typename V::type b)
{
    return V::xor_(V::and_(V::shift_right_16(b, 1), V::splat(0x7F)), V::negative(V::shift_left_16(b, 7)));
}

// V::groups groups at a time while whole steps are left: the planes'
// bytes in registers (V::load_planes, r[0] from plane 3 up), transposed,
// mapped, put side by side as the groups' bytes (V::interleave), and, for
// every row but the first, the row above added while the row is still in
// registers. Returns the groups done.
template <class V>
inline size_t whole_steps(const uint8_t* const* plane, size_t groups, uint8_t* out, const uint8_t* above)
{
    constexpr size_t bytes = sizeof(typename V::type);
    size_t k = 0;
    for (; k + V::groups <= groups; k += V::groups) {
        typename V::type r[4], words[4];
        V::load_planes(plane, k, r);
        exchange<V>(r[0], r[1], 2, 0x33);
        exchange<V>(r[2], r[3], 2, 0x33);
        exchange<V>(r[0], r[2], 4, 0x0F);
        exchange<V>(r[1], r[3], 4, 0x0F);
        // Now r[j] holds output byte j of every group.
        for (auto& x : r)
            x = zigzag<V>(x);
        V::interleave(r, words);
        for (size_t i = 0; i < 4; ++i) {
            if (above)
                words[i] = V::add(words[i], V::load(above + 4 * k + i * bytes));
            V::store(out + 4 * k + i * bytes, words[i]);
        }
    }
    return k;
}

} // namespace
} // namespace plane_vectors
} // namespace kit
