// Writes the seed corpora of the fuzz targets, made by the project's own
// encoder from a handful of small sources: repeats, text, high bytes, block
// ends, far offsets, keys that collide, incompressible bytes, nothing.
//
// Usage: fuzz_make_seeds DIR   writes DIR/decode, DIR/roundtrip,
// DIR/stream_encode, DIR/stream_decode and DIR/container (the folders must
// exist). The output
// is the same on every run, so the checked-in corpus only changes when this
// program does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/decode.h"
#include "codec/encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Source {
    const char* name;
    Bytes data;
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }

std::vector<Source> Sources() {
    std::vector<Source> sources;
    sources.push_back({"empty", {}});
    sources.push_back({"ten_a", Repeat('a', 10)});
    sources.push_back({"text",
                       Text("The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the "
                            "lazy cat. A lazy dog sleeps; a quick fox jumps. abcd1abcd2abcd3zzzzzzzzzzzzzzzz"
                            "zzzzzzzzzzzzzzzzzzzzzzzz abcde1abcd2abcde")});
    {
        Bytes ramp;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 256; ++i) ramp.push_back(static_cast<uint8_t>(i));
        sources.push_back({"ramp", ramp});
    }
    sources.push_back({"block_end_513", Repeat('a', 513)});
    {
        // 511 a, one b at the first block end, then 100 a.
        Bytes s = Repeat('a', 511);
        s.push_back('b');
        Bytes tail = Repeat('a', 100);
        s.insert(s.end(), tail.begin(), tail.end());
        sources.push_back({"block_end_literal", s});
    }
    {
        // Two copies of a string 1300 bytes apart, varied filler between:
        // offsets of every class, matches across block ends.
        Bytes s = Text("ABCDEFGHIJ");
        for (int i = 0; i < 1290; ++i) s.push_back(static_cast<uint8_t>("zzzzyzzx"[i % 8] + (i / 300)));
        Bytes copy = Text("ABCDEFGHIJ");
        s.insert(s.end(), copy.begin(), copy.end());
        Bytes tail = Repeat('z', 30);
        s.insert(s.end(), tail.begin(), tail.end());
        sources.push_back({"far_offset", s});
    }
    {
        // Every two-byte key the same, the second bytes differing only in
        // their top bits: long chains that never match.
        Bytes s;
        for (int i = 0; i < 300; ++i) {
            s.push_back('a');
            s.push_back(static_cast<uint8_t>(0x01 + 0x20 * (i % 8)));
        }
        sources.push_back({"colliding_keys", s});
    }
    {
        Bytes s;
        uint32_t x = 12345;
        for (int i = 0; i < 300; ++i) {
            x = x * 1103515245u + 12345u;
            s.push_back(static_cast<uint8_t>(x >> 16));
        }
        sources.push_back({"noise", s});
    }
    return sources;
}

Bytes Encode(CodecVariant v, const Bytes& source) {
    Bytes out(EncodeBound(static_cast<uint32_t>(source.size())));
    const int32_t n = EncodeToCapacity(v, source.data(), static_cast<uint32_t>(source.size()), out.data(),
                                       static_cast<uint32_t>(out.size()));
    if (n < 0) {
        std::fprintf(stderr, "encoder failed\n");
        std::exit(1);
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

void PutWord(Bytes& b, size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

void Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Decode seeds: the expected size in three bytes, then the stream.
Bytes DecodeSeed(uint32_t expected, const Bytes& stream) {
    const uint8_t high = expected > 0xFFFF ? static_cast<uint8_t>(0xF0 | (expected >> 16)) : 0;
    Bytes b = {static_cast<uint8_t>(expected), static_cast<uint8_t>(expected >> 8), high};
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// A container: header of the given form (bytes filled with a pattern, the
// tested words as a valid file has them), block header, JM stream.
Bytes Container(bool extended, uint32_t uncompressedSize, const Bytes& stream) {
    const size_t headerLength = extended ? 168 : 128;
    Bytes b(headerLength + 20);
    for (size_t i = 0; i < headerLength; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    PutWord(b, 118, extended ? 0x87654321u : 0x11223344u);
    if (extended) {
        for (size_t at : {54, 156, 160, 164}) PutWord(b, at, 0);
    }
    PutWord(b, headerLength, 0xABCDEF01u);
    PutWord(b, headerLength + 4, uncompressedSize);
    PutWord(b, headerLength + 8, 0);
    PutWord(b, headerLength + 12, 0x0BADF00Du);
    PutWord(b, headerLength + 16, 0xFEEDFACEu);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const char* variantName[2] = {"jm", "ds"};

    for (const Source& s : Sources()) {
        const uint32_t n = static_cast<uint32_t>(s.data.size());
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            const Bytes stream = Encode(v, s.data);
            Write(dir + "/decode/" + variantName[v] + "_" + s.name, DecodeSeed(n, stream));
            if (n > BLOCK_SIZE) {
                Write(dir + "/decode/" + variantName[v] + "_" + s.name + "_first_block",
                      DecodeSeed(BLOCK_SIZE, stream));
            }
        }
        // Round trip seeds: control bytes (capacity near the stream length
        // for one call, near the source length for the other), the source.
        Bytes r = {0x00, 0xFF, 0x01, 0x00};
        r.insert(r.end(), s.data.begin(), s.data.end());
        Write(dir + "/roundtrip/" + s.name, r);
        // Streaming seeds: JM greedy in chunks of one block, DS best in
        // chunks of three, cut by two seeds.
        for (const uint8_t control : {0x00, 0x03}) {
            Bytes t = {control, static_cast<uint8_t>(control == 0 ? 0 : 2), 0x2B, static_cast<uint8_t>(control * 40)};
            t.insert(t.end(), s.data.begin(), s.data.end());
            Write(dir + "/stream_encode/" + (control == 0 ? "jm_" : "ds_best_") + s.name, t);
        }

        // Streaming decoder seeds: the source's size, then byte pieces
        // into a byte of room, random pieces to 300 into 545 bytes of room
        // dropped early, and whole streams into 64 KiB of room.
        for (CodecVariant v : {CODEC_JM, CODEC_DS}) {
            const Bytes stream = Encode(v, s.data);
            for (const uint8_t control : {0x00, 0x5C, 0x77}) {
                Bytes t = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), control, 0x3D,
                           static_cast<uint8_t>(control + n)};
                t.insert(t.end(), stream.begin(), stream.end());
                Write(dir + "/stream_decode/" + variantName[v] + "_" + s.name + "_" + std::to_string(control), t);
            }
        }

        const Bytes jm = Encode(CODEC_JM, s.data);
        Write(dir + "/container/basic_" + std::string(s.name), Container(false, n, jm));
    }

    // Streaming seeds past the window: the sources one after another,
    // three times, DS in chunks of two blocks, and JM best on 3 threads.
    for (const uint8_t control : {0x01, 0x0E}) {
        Bytes t = {control, 0x01, 0x11, 0x07};
        for (int round = 0; round < 3; ++round) {
            for (const Source& s : Sources()) t.insert(t.end(), s.data.begin(), s.data.end());
        }
        Write(dir + "/stream_encode/" + (control == 1 ? "ds_all_sources" : "jm_best_parallel_all_sources"), t);
    }

    // Streams with every token kind, which no conforming writer chooses:
    // literals 0x41 and 0xE9, matches (2, 318), (320, 3), (64, 4), a marker.
    Write(dir + "/decode/jm_all_tokens",
          DecodeSeed(327, {0x4A, 0x4D, 0x00, 0x01, 0x82, 0xA7, 0x23, 0x00, 0xE4, 0x69, 0x00, 0x58, 0x00, 0xEA, 0xFF,
                           0x07}));
    Write(dir + "/decode/ds_all_tokens",
          DecodeSeed(327, {0x44, 0x53, 0x00, 0x01, 0x06, 0x4B, 0x23, 0x00, 0xEC, 0x39, 0x00, 0x68, 0x00, 0xFE, 0xFF,
                           0x03}));

    // Containers: the extended form, a size stopping at a block end, and
    // one size too small and one too large for the stream.
    const Bytes text = Text("container payload, container payload, container payload: the end.");
    const Bytes jmText = Encode(CODEC_JM, text);
    const uint32_t textSize = static_cast<uint32_t>(text.size());
    Write(dir + "/container/extended_text", Container(true, textSize, jmText));
    const Bytes many = Repeat('q', 1100);
    Write(dir + "/container/basic_stop_at_block_end", Container(false, 1024, Encode(CODEC_JM, many)));
    Write(dir + "/container/basic_size_short", Container(false, textSize - 1, jmText));
    Write(dir + "/container/extended_size_long", Container(true, textSize + 1, jmText));
    return 0;
}
