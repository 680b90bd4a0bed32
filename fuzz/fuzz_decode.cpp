// Fuzz target: JmDecode and DsDecode on arbitrary streams.
//
// Input: three bytes giving the expected size (little-endian: two bytes,
// and four more bits from the third when its top four bits are set, so up
// to 1 MiB), then the stream. The stream is decoded as it stands by
// both decoders, and once more by each with its own header letters put in
// front of the same body, so every input reaches both token loops.
//
// MeasureStream runs on the same streams and must agree with the reference's
// count at the last marker.
//
// Every output buffer is its own allocation of exactly the expected size,
// and the stream its own allocation of exactly its length, so the sanitizer
// catches the first byte read or written outside them. Each result is
// compared with the plain reference decoder, with the progress entry, and,
// when decoding passed the expected size, with a second decode whose
// expected size is that count. Each of the decoders' loops, the 32-bit and
// the 64-bit fast one and the careful one alone, gives the same.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/decode.h"
#include "codec/test_hooks.h"
#include "fuzz/check.h"
#include "fuzz/reference_decoder.h"

namespace {

// Largest count for which the second decode allocates its whole output.
constexpr uint32_t MAX_REDECODE_SIZE = 8u << 20;

struct ProgressLog {
    uint32_t calls = 0;
    uint32_t last = 0;
    uint32_t expectedSize = 0;
    bool ordered = true;
};

void OnProgress(void* context, uint32_t produced) {
    auto* log = static_cast<ProgressLog*>(context);
    // Reported only at a marker passed over: below the expected size, and
    // never falling.
    if (produced >= log->expectedSize || (log->calls != 0 && produced < log->last)) log->ordered = false;
    log->last = produced;
    ++log->calls;
}

int32_t Decode(CodecVariant v, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t expected) {
    return v == CODEC_JM ? JmDecode(in, n, out, expected) : DsDecode(in, n, out, expected);
}

void CheckOne(CodecVariant v, const uint8_t* data, size_t size, uint32_t expected) {
    const uint32_t n = static_cast<uint32_t>(size);
    std::unique_ptr<uint8_t[]> stream(new uint8_t[n]);
    if (n != 0) std::memcpy(stream.get(), data, n);
    std::unique_ptr<uint8_t[]> out(new uint8_t[expected]);

    const bool headerOk = n > 4 && data[0] == (v == CODEC_JM ? 0x4A : 0x44) && data[1] == (v == CODEC_JM ? 0x4D : 0x53);
    // A rejected header leaves the output untouched (watched over its first
    // bytes only, to keep the run fast).
    const uint32_t watched = expected < 4096 ? expected : 4096;
    if (!headerOk && watched != 0) std::memset(out.get(), 0xA5, watched);

    const int32_t r = Decode(v, stream.get(), n, out.get(), expected);

    FUZZ_CHECK(r == -1 || (r >= 0 && static_cast<uint32_t>(r) >= expected));

    // MeasureStream: the count at the marker after which only the zero fill
    // of its byte is left; decoding with that count as expected size stops
    // there.
    const int32_t measured = MeasureStream(v, stream.get(), n);
    FUZZ_CHECK(measured == fuzz_support::ReferenceMeasure(v, stream.get(), n));

    if (!headerOk) {
        FUZZ_CHECK(r == -1);
        for (uint32_t i = 0; i < watched; ++i) FUZZ_CHECK(out[i] == 0xA5);
        return;
    }

    std::vector<uint8_t> reference;
    const int64_t rr = fuzz_support::ReferenceDecode(v, stream.get(), n, expected, reference);
    FUZZ_CHECK(rr == r);
    if (r >= 0) FUZZ_CHECK(fuzz_support::SameBytes(out.get(), reference.data(), expected));

    // Each fast loop (the 32-bit one, the 64-bit ones a token at a time and
    // by literal runs, whichever this machine uses; the pext one where the
    // CPU has it) and the careful loop alone: the same result and bytes.
    const struct {
        FastLoop loop;
        bool fast;
    } loops[] = {{FAST_LOOP_32, true},      {FAST_LOOP_64, true},           {FAST_LOOP_64_RUNS, true},
                 {FAST_LOOP_64_RUNS_BMI2, true}, {FAST_LOOP_NATIVE, false}};
    for (const auto& l : loops) {
        if (l.fast && !FastLoopRunsHere(l.loop)) continue;
        std::unique_ptr<uint8_t[]> each(new uint8_t[expected]);
        FUZZ_CHECK(DecodeWithFastLoop(v, l.loop, l.fast, stream.get(), n, each.get(), expected) == r);
        if (r >= 0) FUZZ_CHECK(fuzz_support::SameBytes(each.get(), out.get(), expected));
    }
    if (r < 0) return;

    // The progress entry: same result, same bytes, markers reported in order.
    std::unique_ptr<uint8_t[]> again(new uint8_t[expected]);
    ProgressLog log;
    log.expectedSize = expected;
    const int32_t rp = v == CODEC_JM ? JmDecodeWithProgress(stream.get(), n, again.get(), expected, OnProgress, &log)
                                     : DsDecodeWithProgress(stream.get(), n, again.get(), expected, OnProgress, &log);
    FUZZ_CHECK(rp == r);
    FUZZ_CHECK(log.ordered);
    FUZZ_CHECK(fuzz_support::SameBytes(again.get(), out.get(), expected));

    // Past the expected size the bytes were counted, not stored: decoding
    // with the count as expected size stops at the same marker and stores
    // what the first decode left out.
    const uint32_t count = static_cast<uint32_t>(r);
    if (measured >= 0 && static_cast<uint32_t>(measured) <= MAX_REDECODE_SIZE) {
        std::unique_ptr<uint8_t[]> whole(new uint8_t[measured]);
        FUZZ_CHECK(Decode(v, stream.get(), n, whole.get(), static_cast<uint32_t>(measured)) == measured);
    }
    if (count > expected && count <= MAX_REDECODE_SIZE) {
        std::unique_ptr<uint8_t[]> full(new uint8_t[count]);
        FUZZ_CHECK(Decode(v, stream.get(), n, full.get(), count) == r);
        FUZZ_CHECK(fuzz_support::SameBytes(full.get(), reference.data(), count));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 0x100000) return 0;
    // Sizes past 64 KiB only when the third byte's top nibble is all ones:
    // large outputs cost page faults and add no new paths of their own.
    uint32_t expected = data[0] | (data[1] << 8);
    if ((data[2] & 0xF0) == 0xF0) expected |= static_cast<uint32_t>(data[2] & 0x0F) << 16;
    const uint8_t* stream = data + 3;
    const size_t n = size - 3;

    CheckOne(CODEC_JM, stream, n, expected);
    CheckOne(CODEC_DS, stream, n, expected);

    // The same body behind each variant's own header letters.
    if (n >= 4) {
        std::vector<uint8_t> patched(stream, stream + n);
        patched[0] = 0x4A;
        patched[1] = 0x4D;
        CheckOne(CODEC_JM, patched.data(), n, expected);
        patched[0] = 0x44;
        patched[1] = 0x53;
        CheckOne(CODEC_DS, patched.data(), n, expected);
    }
    return 0;
}
