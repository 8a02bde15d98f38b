#include "base/simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kit {

namespace {

SimdLevel detect_simd_level()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return SimdLevel::scalar;
    const SimdLevel base = (edx & bit_SSE2) ? SimdLevel::sse2 : SimdLevel::scalar;
    // AVX needs the system to save the 256-bit registers (XCR0 bits 1, 2).
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
        return base;
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6 || __get_cpuid_max(0, nullptr) < 7)
        return base;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX2) ? SimdLevel::avx2 : base;
#elif defined(__wasm_simd128__)
    // The web build is compiled for WebAssembly's SIMD, which carries SSE2.
    return SimdLevel::sse2;
#else
    return SimdLevel::scalar;
#endif
}

} // namespace

SimdLevel best_simd_level()
{
    static const SimdLevel level = detect_simd_level();
    return level;
}

} // namespace kit
