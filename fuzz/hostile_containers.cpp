// Writes a table of hostile containers for the shipped library under Wine:
// valid containers of both forms made by the encoder, then damaged one way
// each (cut short anywhere, bits of the stream flipped, a run of stream
// bytes overwritten, a tested header word changed, the size field moved or
// made huge, the checksum set, the stream's letters changed, bytes appended
// with a larger size), keeping only those that the container rules say
// must fail, together with the result each must give.
//
// Usage: hostile_containers DIR [COUNT]   (COUNT defaults to 200)
// Writes into DIR: hNNN.jm and, for a valid container before and after the
// hostile ones, ok_first.jm / ok_last.jm with their expected outputs
// (*.expected); list.txt, one "IN OUT" pair per line in call order; and
// expected.txt, the "result=<code> box=<text|none>" line each call must print.
// The same COUNT gives the same files on every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/decode_resume.h"
#include "codec/encode.h"
#include "fuzz/container_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Images up to this size are judged through the oracle's whole image; the
// extraction needs no image, so larger ones are judged by the resumable
// decoder through a small buffer.
constexpr uint64_t SURE_ALLOCATION = 64u << 20;

struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
};

void PutWord(Bytes& b, size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

Bytes Payload(Random& rng, uint32_t kind, uint32_t size) {
    Bytes p(size);
    for (uint32_t i = 0; i < size; ++i) {
        switch (kind % 4) {
            case 0: p[i] = static_cast<uint8_t>("the container payload, "[i % 23]); break;
            case 1: p[i] = static_cast<uint8_t>(rng.Below(4) == 0 ? rng.Below(256) : p[i ? i - 1 : 0]); break;
            case 2: p[i] = static_cast<uint8_t>(rng.Below(256)); break;
            default: p[i] = static_cast<uint8_t>(i / 97); break;
        }
    }
    return p;
}

Bytes Container(Random& rng, bool extended, const Bytes& payload) {
    Bytes stream(EncodeBound(static_cast<uint32_t>(payload.size())));
    const int32_t n = EncodeToCapacity(CODEC_JM, payload.data(), static_cast<uint32_t>(payload.size()),
                                       stream.data(), static_cast<uint32_t>(stream.size()));
    if (n < 0) std::abort();
    stream.resize(static_cast<size_t>(n));
    const size_t headerLength = extended ? 168 : 128;
    Bytes b(headerLength + 20);
    for (size_t i = 0; i < headerLength; ++i) b[i] = static_cast<uint8_t>(rng.Below(256));
    PutWord(b, 118, extended ? 0x87654321u : 0x01020304u);
    if (extended) {
        for (size_t at : {54, 156, 160, 164}) PutWord(b, at, 0);
    }
    PutWord(b, headerLength, 0xABCDEF01u);
    PutWord(b, headerLength + 4, static_cast<uint32_t>(payload.size()));
    PutWord(b, headerLength + 8, 0);
    PutWord(b, headerLength + 12, static_cast<uint32_t>(rng.Next()));
    PutWord(b, headerLength + 16, static_cast<uint32_t>(rng.Next()));
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// One damage of kind `kind` to a valid container of header length `hl`.
void Damage(Random& rng, uint32_t kind, Bytes& c, uint32_t hl) {
    const uint32_t streamStart = hl + 20;
    const uint32_t streamLength = static_cast<uint32_t>(c.size()) - streamStart;
    switch (kind) {
        case 0:  // cut short anywhere, down to nothing
            c.resize(rng.Below(static_cast<uint32_t>(c.size())));
            break;
        case 1:  // a few stream bits flipped
            for (uint32_t i = 0, flips = 1 + rng.Below(8); i < flips; ++i)
                c[streamStart + rng.Below(streamLength)] ^= static_cast<uint8_t>(1u << rng.Below(8));
            break;
        case 2: {  // a run of stream bytes overwritten
            const uint32_t at = streamStart + rng.Below(streamLength);
            for (uint32_t i = at, end = at + 1 + rng.Below(64); i < end && i < c.size(); ++i)
                c[i] = static_cast<uint8_t>(rng.Below(256));
            break;
        }
        case 3: {  // a tested header word changed
            const uint32_t words[] = {54, 118, 156, 160, 164, hl};
            const uint32_t at = words[rng.Below(6)];
            if (at == 118) {
                PutWord(c, at, hl == 128 ? 0x87654321u : 0x87654320u);
            } else {
                c[at + rng.Below(4)] ^= static_cast<uint8_t>(1 + rng.Below(255));
            }
            break;
        }
        case 4: {  // the size field moved a little, or made huge
            const uint32_t size = fuzz_support::Word(&c[hl + 4]);
            const uint32_t choices[] = {size + 1, size - 1, size + 1 + rng.Below(5000), rng.Below(size + 1),
                                        0xFFFFFFFFu - rng.Below(200), 0xC0000000u + rng.Below(0x3FFFFF00u)};
            PutWord(c, hl + 4, choices[rng.Below(6)]);
            break;
        }
        case 5:  // a checksum
            PutWord(c, hl + 8, 1u + static_cast<uint32_t>(rng.Next() % 0xFFFFFFFEu));
            break;
        case 6:  // the stream's letters
            c[streamStart + rng.Below(2)] ^= static_cast<uint8_t>(1 + rng.Below(255));
            break;
        default: {  // bytes after the stream and a size that reaches into them
            for (uint32_t i = 0, extra = 1 + rng.Below(600); i < extra; ++i)
                c.push_back(static_cast<uint8_t>(rng.Below(256)));
            PutWord(c, hl + 4, fuzz_support::Word(&c[hl + 4]) + 1 + rng.Below(2000));
            break;
        }
    }
}

// The line the host prints for a result.
std::string ExpectedLine(int32_t result) {
    if (result == 0) return "result=0 box=none";
    char line[64];
    std::snprintf(line, sizeof line, "result=%d box=Fehler: %08x", static_cast<int>(result),
                  static_cast<unsigned>(result));
    return line;
}

// The result of a container whose image is too large to make here (no
// image is filled in).
int32_t ResultWithoutImage(const Bytes& c, const fuzz_support::ContainerHeaderFacts& facts) {
    std::vector<uint8_t> buffer(MAX_MATCH_OFFSET + (64u << 10));
    ResumableDecoder d;
    StartResumableDecoder(d, CODEC_JM, facts.uncompressedSize);
    const size_t start = facts.headerLength + 20;
    size_t position = start, filled = 0;
    for (;;) {
        size_t used = 0;
        const ResumeResult r =
            ResumeDecode(d, c.data() + position, c.size() - position, true, used, buffer.data(), buffer.size(), filled);
        position += used;
        if (r == RESUME_ERROR) return ERR_DECODE;
        if (r == RESUME_DONE) break;
        filled = ResumeKeepWindow(buffer.data(), filled);
    }
    if (d.produced != facts.uncompressedSize) return ERR_SIZE_MISMATCH;
    return facts.checksum != 0 ? ERR_CHECKSUM : 0;
}

// The result the rules give.
int32_t Judge(const Bytes& c, Bytes& image) {
    const uint32_t n = static_cast<uint32_t>(c.size());
    const fuzz_support::ContainerHeaderFacts facts = fuzz_support::CheckContainerHeader(c.data(), n);
    if (facts.result != 0) return facts.result;
    const uint64_t imageSize = static_cast<uint64_t>(facts.headerLength) + facts.uncompressedSize;
    if (imageSize > SURE_ALLOCATION) return ResultWithoutImage(c, facts);
    return fuzz_support::ExpectedLoadResult(c.data(), n, facts, image);
}

bool Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int count = argc == 3 ? std::atoi(argv[2]) : 200;
    Random rng{0x4A4D2026u};
    std::string list;
    std::string expected;
    int kinds[8] = {};

    auto valid = [&](const std::string& name) {
        Bytes image;
        const Bytes c = Container(rng, name == "ok_last", Payload(rng, 0, 3000));
        if (Judge(c, image) != 0) std::abort();
        image.pop_back();  // the output is the image less its last byte
        if (!Write(dir + "/" + name + ".jm", c) || !Write(dir + "/" + name + ".expected", image)) return false;
        list += name + ".jm " + name + ".out\n";
        expected += ExpectedLine(0) + "\n";
        return true;
    };

    if (!valid("ok_first")) return 1;
    for (int i = 0; i < count;) {
        const bool extended = rng.Below(2) == 1;
        const uint32_t size = rng.Below(4) == 0 ? rng.Below(8) : 1 + rng.Below(3000);
        const Bytes base = Container(rng, extended, Payload(rng, rng.Below(4), size));
        Bytes c = base;
        const uint32_t kind = rng.Below(8);
        Damage(rng, kind, c, extended ? 168 : 128);
        Bytes image;
        const int32_t result = Judge(c, image);
        if (result == 0) continue;  // still valid: try another
        char name[16];
        std::snprintf(name, sizeof name, "h%03d", i);
        if (!Write(dir + "/" + name + ".jm", c)) return 1;
        list += std::string(name) + ".jm " + name + ".out\n";
        expected += ExpectedLine(result) + "\n";
        ++kinds[kind];
        ++i;
    }
    if (!valid("ok_last")) return 1;
    if (!Write(dir + "/list.txt", Bytes(list.begin(), list.end())) ||
        !Write(dir + "/expected.txt", Bytes(expected.begin(), expected.end())))
        return 1;
    std::printf("%d hostile containers (cut %d, bits %d, bytes %d, header %d, size %d, checksum %d, letters %d, "
                "appended %d) between two valid ones\n",
                count, kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[6], kinds[7]);
    return 0;
}
