// The cpuid queries behind cpu_features.h, x86-64 only.
#include "codec/cpu_features.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Flag bits kept after the first query; KNOWN marks the word as filled in.
constexpr uint32_t KNOWN = 1u << 0;
constexpr uint32_t BMI2 = 1u << 1;
constexpr uint32_t FAST_PEXT = 1u << 2;

// Relaxed is enough: every writer stores the same value, and a reader
// that sees 0 asks the processor itself.
std::atomic<uint32_t> gFeatures{0};

uint32_t Query() {
    uint32_t flags = KNOWN;
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return flags;
    const unsigned maxLeaf = eax;
    // The vendor string is ebx, edx, ecx: "AuthenticAMD", "HygonGenuine".
    const bool amd = (ebx == 0x68747541u && edx == 0x69746E65u && ecx == 0x444D4163u) ||
                     (ebx == 0x6F677948u && edx == 0x6E65476Eu && ecx == 0x656E6975u);
    if (maxLeaf < 7) return flags;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    // BMI1 is bit 3, BMI2 bit 8.
    if ((ebx & (1u << 3)) == 0 || (ebx & (1u << 8)) == 0) return flags;
    flags |= BMI2;
    __cpuid(1, eax, ebx, ecx, edx);
    uint32_t family = (eax >> 8) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    if (!amd || family >= 0x19) flags |= FAST_PEXT;
#endif
    return flags;
}

uint32_t Features() {
    uint32_t flags = gFeatures.load(std::memory_order_relaxed);
    if (flags == 0) {
        flags = Query();
        gFeatures.store(flags, std::memory_order_relaxed);
    }
    return flags;
}

}  // namespace

bool CpuHasBmi2() { return (Features() & BMI2) != 0; }

bool CpuHasFastPext() { return (Features() & FAST_PEXT) != 0; }
