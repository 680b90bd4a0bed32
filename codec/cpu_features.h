// What the processor offers the codec's fast paths, from the cpuid
// instruction alone (no OS call): asked once, then kept in a flag word
// that every thread may read and that every first caller writes with the
// same value. On machines other than x86-64 every answer is false.
#ifndef JMEXTRACT_CODEC_CPU_FEATURES_H
#define JMEXTRACT_CODEC_CPU_FEATURES_H

// Whether the processor runs BMI1 and BMI2 instructions (bextr, pext, shrx
// and the rest): the BMI2 forms use both.
bool CpuHasBmi2();

// Whether it has BMI2 and runs pext in a few cycles: not so on AMD and
// Hygon processors before family 0x19, which microcode it (tens of cycles
// or more, depending on the mask).
bool CpuHasFastPext();

#endif  // JMEXTRACT_CODEC_CPU_FEATURES_H
