// The vector instruction sets that the decoding stages can use.
#pragma once

namespace kit {

enum class SimdLevel { scalar, sse2, avx2 };

// The best level that the processor and the system support, from the
// processor's own feature flags (cpuid, and xgetbv for the system's saving
// of the wide registers), asked once at the first call. Not the loader's
// choice of code, so that the program behaves the same on every system,
// Windows included.
SimdLevel best_simd_level();

} // namespace kit
