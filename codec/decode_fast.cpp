// The decoders' fast loops built for each form, the BMI2 ones compiled for
// BMI1 and BMI2 alone (a target attribute, not the whole build), and the
// choice of form on this machine.
#include "codec/decode_fast.h"

#include "codec/cpu_features.h"

namespace decode_fast {
namespace {

// Each form in a function of its own (not inlined into the choice below,
// so that its registers are its own).
template <CodecVariant V>
[[gnu::noinline]] int32_t LoopNarrow32(FastReader& reader, uint8_t* output, uint32_t expectedSize,
                                       uint32_t& produced, CodecProgressFn progress, void* context) {
    // With a 32-bit word a refill leaves 24 to 31 valid bits. A 16-bit offset token can then leave
    // only 8, fewer than a 17-bit length code needs, so this instance may refill a second time
    // within one token.
    return DecodeLoop<V, uint32_t>(reader, output, expectedSize, produced, progress, context);
}

template <CodecVariant V>
[[gnu::noinline]] int32_t LoopByToken64(FastReader& reader, uint8_t* output, uint32_t expectedSize,
                                        uint32_t& produced, CodecProgressFn progress, void* context) {
    // A 64-bit word holds at least 56 bits after a refill, enough for two 9-bit literals and a
    // 33-bit match (51 bits), so one refill serves the whole step.
    return DecodeLoop<V, uint64_t>(reader, output, expectedSize, produced, progress, context);
}

template <CodecVariant V>
[[gnu::noinline]] int32_t LoopRunsShift(FastReader& reader, uint8_t* output, uint32_t expectedSize,
                                        uint32_t& produced, CodecProgressFn progress, void* context) {
    // Carries no target attribute, so it needs no CPU check and can serve as the fallback for the
    // BMI2 form.
    return DecodeRuns<V, GATHER_SHIFTS>(reader, output, expectedSize, produced, progress, context);
}

#if defined(__x86_64__)
// DecodeRuns is always inlined, so its body is compiled under this function's target attribute.
// Call it only after CpuHasBmi2() has returned true: on a CPU without these instructions it would
// fault.
template <CodecVariant V>
[[gnu::target("bmi,bmi2"), gnu::noinline]] int32_t LoopRunsPext(FastReader& reader, uint8_t* output,
                                                            uint32_t expectedSize, uint32_t& produced,
                                                            CodecProgressFn progress, void* context) {
    return DecodeRuns<V, GATHER_PEXT>(reader, output, expectedSize, produced, progress, context);
}
#endif

}  // namespace

template <CodecVariant V>
int32_t DecodeTokensWith(FastLoop loop, FastReader& reader, uint8_t* output, uint32_t expectedSize,
                         uint32_t& produced, CodecProgressFn progress, void* context) {
    switch (loop) {
        case FAST_LOOP_32:
            return LoopNarrow32<V>(reader, output, expectedSize, produced, progress, context);
        case FAST_LOOP_64:
            return LoopByToken64<V>(reader, output, expectedSize, produced, progress, context);
        case FAST_LOOP_64_RUNS_BMI2:
#if defined(__x86_64__)
            // Tested here even though BestFastLoop has already asked, because a caller may name
            // any form. When the test fails, control reaches the shift runs below, which give the
            // same bytes.
            if (CpuHasBmi2()) return LoopRunsPext<V>(reader, output, expectedSize, produced, progress, context);
#endif
            break;
        case FAST_LOOP_64_RUNS:
            break;
    }
    return LoopRunsShift<V>(reader, output, expectedSize, produced, progress, context);
}

template <CodecVariant V, typename Word>
int32_t DecodeTokens(FastReader& reader, uint8_t* output, uint32_t expectedSize, uint32_t& produced,
                     CodecProgressFn progress, void* context) {
    const FastLoop loop = sizeof(Word) == 4 ? FAST_LOOP_32 : BestFastLoop(V);
    return DecodeTokensWith<V>(loop, reader, output, expectedSize, produced, progress, context);
}

// The template bodies are in this file and the header only declares them, so other files link
// against these instantiations. A new variant or word type needs its own line here.
template int32_t DecodeTokensWith<CODEC_JM>(FastLoop, FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                            void*);
template int32_t DecodeTokensWith<CODEC_DS>(FastLoop, FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                            void*);
template int32_t DecodeTokens<CODEC_JM, uint32_t>(FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                                  void*);
template int32_t DecodeTokens<CODEC_DS, uint32_t>(FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                                  void*);
template int32_t DecodeTokens<CODEC_JM, uint64_t>(FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                                  void*);
template int32_t DecodeTokens<CODEC_DS, uint64_t>(FastReader&, uint8_t*, uint32_t, uint32_t&, CodecProgressFn,
                                                  void*);

}  // namespace decode_fast

FastLoop BestFastLoop(CodecVariant variant) {
    if constexpr (FAST_LOOP_NATIVE == FAST_LOOP_32) {
        return FAST_LOOP_32;
    } else {
        // FAST_PEXT is set only together with BMI2, so this choice passes the check in
        // DecodeTokensWith. An AMD CPU of family 0x17 with BMI2 gets the shift runs.
        return variant == CODEC_JM && CpuHasFastPext() ? FAST_LOOP_64_RUNS_BMI2 : FAST_LOOP_64_RUNS;
    }
}

bool FastLoopRunsHere(FastLoop loop) {
#if defined(__x86_64__)
    // Asks whether the form can run, not whether it is quick: where pext is slow this is still
    // true for the BMI2 form, though BestFastLoop passes it over.
    return loop != FAST_LOOP_64_RUNS_BMI2 || CpuHasBmi2();
#else
    return loop != FAST_LOOP_64_RUNS_BMI2;
#endif
}
