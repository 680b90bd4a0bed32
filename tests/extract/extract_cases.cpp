// The shared table of extraction cases and the runner that sets up the files
// of one case, calls the extraction and checks result, box and files.
#include "extract_cases.h"

#include <cstdio>
#include <cstring>

#include "codec/encode.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jmtest {

namespace {

// Valid containers are built once with the project's encoder, and most failing cases are made from
// them by changing one word, cutting the bytes short or giving another size, so each entry has one
// reason to fail. An entry pairs those bytes with the state of both paths and the wanted code. The
// runner turns an entry into real files under one folder, calls the extraction through a function
// pointer, and compares code, box text and file bytes. Cleaning runs before and after each case,
// because cases can share a folder and whatever is left in it counts as a failure. File access is
// split by platform behind helpers with the same signatures.
constexpr uint32_t BASIC = 128;
// Header lengths. The 20-byte block header follows, so the stream starts at 128 + 20 = 148 in the
// basic form and at 168 + 20 = 188 in the extended one.
constexpr uint32_t EXTENDED = 168;
// Word at offset 118 that makes a container the extended form; anything else there means basic.
constexpr uint32_t MAGIC = 0x87654321u;
// First word of the block header, directly after the basic or extended header.
constexpr uint32_t MARKER = 0xABCDEF01u;

// Errors, spelt out here so that the table does not lean on the code under test.
constexpr int32_t BAD_HEADER = 2;
constexpr int32_t NO_MEMORY = 4;
constexpr int32_t SIZE_MISMATCH = 8;
constexpr int32_t CHECKSUM = 16;
constexpr int32_t DECODE = 32;
constexpr int32_t FILE_ACCESS = 64;

// Content of every pre-existing output file: longer than any output, so a
// truncation shows.
std::vector<uint8_t> PreviousContent() {
    // The longest output in the table is the extended form's, 168 + 1300 - 1 = 1467 bytes, so 5000
    // leaves a clear margin. Raise it if the payload ever grows near that.
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>("previous "[i % 9]);
    return bytes;
}

// ---- Files, per platform --------------------------------------------------

bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    // When the file cannot be opened, false is returned and the vector keeps its old content, so
    // callers test the result before they compare bytes.
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->clear();
    uint8_t chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    fclose(f);
    return true;
}

// Creates or truncates the file. An empty vector skips fwrite, which lets the empty input case
// produce a file of zero bytes.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts because buffered bytes may only reach the disk here.
    return fclose(f) == 0 && ok;
}

#if defined(_WIN32)
using Holder = HANDLE;
const Holder NO_HOLDER = INVALID_HANDLE_VALUE;

// Shares everything itself, so this handle can only clash through the access it asks for: a
// GENERIC_WRITE handle defeats a later open that does not share writing, while a GENERIC_READ one
// passes an open that shares reading.
Holder HoldOpen(const std::string& path, bool forWriting) {
    return CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
void Release(Holder h) {
    if (h != NO_HOLDER) CloseHandle(h);
}
bool MakeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }
void RemoveDirectoryPath(const std::string& path) { RemoveDirectoryA(path.c_str()); }
// FILE_ATTRIBUTE_NORMAL clears the read-only attribute, which would otherwise keep the file from
// being deleted.
void SetReadOnly(const std::string& path, bool readOnly) {
    SetFileAttributesA(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool IsDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// Lists names without their folder, leaving out the two dot entries. A folder that cannot be
// searched gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "/*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}
#else
// Another handle on the file: a descriptor holding an advisory lock, shared
// for a reader and exclusive for a writer.
using Holder = int;
const Holder NO_HOLDER = -1;

// flock ties the lock to this open file, not to the process, so it conflicts with a lock taken
// through another open call even in the same process. That is what lets one test process play both
// sides.
Holder HoldOpen(const std::string& path, bool forWriting) {
    const int fd = open(path.c_str(), forWriting ? O_RDWR : O_RDONLY);
    if (fd < 0) return NO_HOLDER;
    if (flock(fd, forWriting ? LOCK_EX : LOCK_SH) != 0) {
        // The descriptor is closed here because the caller gets only NO_HOLDER and could not
        // release it.
        close(fd);
        return NO_HOLDER;
    }
    return fd;
}
// Closing the descriptor also drops its lock. NO_HOLDER is accepted, so callers need not know
// whether a hold was taken.
void Release(Holder h) {
    if (h != NO_HOLDER) close(h);
}
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
void RemoveDirectoryPath(const std::string& path) { rmdir(path.c_str()); }
void SetReadOnly(const std::string& path, bool readOnly) { chmod(path.c_str(), readOnly ? 0444 : 0644); }
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}
#endif

// ---- The table -------------------------------------------------------------

ExtractCase Fails(std::string name, std::vector<uint8_t> container, int32_t code) {
    // The output kind stays at its default, PreExisting, so each failing case also proves that an
    // old output file survives, unless the caller changes the kind.
    ExtractCase c;
    c.name = std::move(name);
    c.container = std::move(container);
    c.code = code;
    return c;
}

ExtractCase Succeeds(std::string name, std::vector<uint8_t> container, std::vector<uint8_t> expected,
                     OutputKind output = OutputKind::PreExisting) {
    ExtractCase c;
    c.name = std::move(name);
    c.container = std::move(container);
    c.output = output;
    c.code = 0;
    c.expectedOutput = std::move(expected);
    return c;
}

// The length must not exceed the size of the bytes, as the end iterator is computed without a
// check.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

// A fixed seed makes the bytes the same on each run and platform; the unsigned arithmetic wraps at
// 32 bits by definition. Each step appends a word, a single byte or a run, and the inner loops
// also test the length, so the last piece is cut to fit exactly.
std::vector<uint8_t> SamplePayload(uint32_t length) {
    // The e after \xDF is written as \x65 because a hex escape takes in every hex digit that
    // follows; a plain e would be read as part of the escape.
    static const char* const WORDS[] = {"Daten ", "Block ", "Kopf ", "\xE4nderung ", "Gr\xF6\xDF\x65 ", "\n"};
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    uint32_t state = 12345;
    while (bytes.size() < length) {
        state = state * 1103515245u + 12345u;
        const uint32_t pick = (state >> 16) % 10;
        if (pick < 6) {
            for (const char* p = WORDS[pick]; *p != '\0' && bytes.size() < length; ++p)
                bytes.push_back(static_cast<uint8_t>(*p));
        } else if (pick < 8) {
            bytes.push_back(static_cast<uint8_t>(state >> 24));  // any byte, high ones included
        } else {
            // The run's value comes from bits 8 to 15 and its length from the top five bits,
            // giving 1 to 32 equal bytes.
            const uint8_t run = static_cast<uint8_t>(state >> 8);
            for (uint32_t i = 0; i < 1 + (state >> 27) && bytes.size() < length; ++i) bytes.push_back(run);
        }
    }
    return bytes;
}

// Encodes into a buffer of the size EncodeBound gives, then cuts it to the length produced. A
// negative result from the encoder becomes an empty stream.
static std::vector<uint8_t> Encode(CodecVariant variant, const std::vector<uint8_t>& payload) {
    const uint32_t bound = EncodeBound(static_cast<uint32_t>(payload.size()));
    std::vector<uint8_t> stream(bound);
    const int32_t n = EncodeToCapacity(variant, payload.data(), static_cast<uint32_t>(payload.size()),
                                       stream.data(), bound);
    stream.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return stream;
}

std::vector<uint8_t> EncodeJm(const std::vector<uint8_t>& payload) { return Encode(CODEC_JM, payload); }

// Low byte first: MAGIC at offset 118 is stored as 21 43 65 87, the order ExpectedOutput looks
// for. The at call throws if the word does not fit, so a word is never written past the end.
void PutWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t word) {
    for (uint32_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(word >> (8 * i));
}

std::vector<uint8_t> MakeContainer(bool extended, const std::vector<uint8_t>& stream, uint32_t size,
                                   uint32_t checksum) {
    const uint32_t headerLength = extended ? EXTENDED : BASIC;
    std::vector<uint8_t> bytes(headerLength + 20);
    // The pattern goes in first and the meaningful words overwrite it. In the basic form byte 118
    // stays (118 * 37 + 11) mod 256 = 25, not 0x21, so the pattern cannot pass for MAGIC. A new
    // multiplier or addend must keep that true.
    for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    if (extended) {
        PutWord(bytes, 118, MAGIC);
        // The extended form is accepted only with these four words at zero, so the pattern has to
        // be wiped from them. The basic form keeps it at 54 to show that the word is not tested
        // there.
        for (const uint32_t offset : {54u, 156u, 160u, 164u}) PutWord(bytes, offset, 0);
    }
    PutWord(bytes, headerLength, MARKER);
    PutWord(bytes, headerLength + 4, size);
    PutWord(bytes, headerLength + 8, checksum);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// Works out the form from the container's own bytes, so the caller need not pass it. The container
// must hold at least its full header.
std::vector<uint8_t> ExpectedOutput(const std::vector<uint8_t>& container, const std::vector<uint8_t>& payload) {
    const bool extended = container[118] == 0x21 && container[119] == 0x43 && container[120] == 0x65 &&
                          container[121] == 0x87;
    std::vector<uint8_t> image = Prefix(container, extended ? EXTENDED : BASIC);
    PutWord(image, 122, 0);
    image.insert(image.end(), payload.begin(), payload.end());
    // With the basic form and 1300 payload bytes the file has 128 + 1300 - 1 = 1427 bytes. With an
    // empty payload the byte dropped is the header's last one, leaving 127.
    image.pop_back();  // the output is one byte short of the image
    return image;
}

// The code is printed as eight hex digits, so CHECKSUM, 16 in the table, reads "Fehler: 00000010".
std::string BoxText(int32_t code) {
    char text[32];
    snprintf(text, sizeof(text), "Fehler: %08x", static_cast<unsigned>(code));
    return text;
}

// Names become both file names and test names, so a new one must be unique and keep to letters,
// digits and underscores.
std::vector<ExtractCase> BuildExtractCases() {
    const uint32_t n = 1300;  // three blocks: 512, 512, 276
    const std::vector<uint8_t> payload = SamplePayload(n);
    const std::vector<uint8_t> stream = EncodeJm(payload);
    const std::vector<uint8_t> basic = MakeContainer(false, stream, n);
    const std::vector<uint8_t> extended = MakeContainer(true, stream, n);
    // Not an empty vector: encoding nothing still gives a complete stream. This is why size 0
    // succeeds with it but fails below with a cut stream.
    const std::vector<uint8_t> emptyStream = EncodeJm({});

    std::vector<ExtractCase> cases;

    // Both forms succeed; the basic one has a nonzero word at 54, every one
    // nonzero bytes at 122-125 and in block header bytes 12-19.
    cases.push_back(Succeeds("basic_form", basic, ExpectedOutput(basic, payload), OutputKind::Fresh));
    cases.push_back(Succeeds("extended_form", extended, ExpectedOutput(extended, payload)));
    for (const bool form : {false, true}) {
        const std::vector<uint8_t> c = MakeContainer(form, emptyStream, 0);
        cases.push_back(Succeeds(form ? "extended_size_0" : "basic_size_0", c, ExpectedOutput(c, {})));
    }
    {
        ExtractCase c = Succeeds("output_is_input", basic, ExpectedOutput(basic, payload), OutputKind::SameAsInput);
        cases.push_back(c);
    }
    // A size at a block end below the stream's length: decoding stops there.
    {
        // 1024 is two full blocks of 512, so the third block is left unread and the output has 128
        // + 1024 - 1 = 1151 bytes.
        const std::vector<uint8_t> c = MakeContainer(false, stream, 1024);
        cases.push_back(Succeeds("size_at_block_end", c, ExpectedOutput(c, Prefix(payload, 1024))));
    }

    // The extended form's zero words, each nonzero in turn.
    for (const uint32_t offset : {54u, 156u, 160u, 164u}) {
        std::vector<uint8_t> c = extended;
        // Sets a single bit, at a different place for each word: bit 22 for 54, 28 for 156, 0 for
        // 160 and 4 for 164. A check that looked at only part of a word would let some of these
        // through.
        PutWord(c, offset, 1u << (offset % 32));
        cases.push_back(Fails("extended_word_" + std::to_string(offset), c, BAD_HEADER));
    }
    for (const bool form : {false, true}) {
        std::vector<uint8_t> c = form ? extended : basic;
        // Flips one bit in the marker's second byte, giving 0xABCDEE01, so a comparison of the
        // first byte alone would not be enough.
        PutWord(c, form ? EXTENDED : BASIC, MARKER ^ 0x100);
        cases.push_back(Fails(form ? "extended_wrong_marker" : "basic_wrong_marker", c, BAD_HEADER));
    }
    // The stream and size are valid here, so the nonzero checksum word is the only cause of
    // failure.
    cases.push_back(Fails("nonzero_checksum", MakeContainer(false, stream, n, 1), CHECKSUM));
    cases.push_back(Fails("nonzero_checksum_extended", MakeContainer(true, stream, n, 0xFFFFFFFFu), CHECKSUM));

    // Streams that cannot be decoded.
    cases.push_back(Fails("ds_stream", MakeContainer(false, Encode(CODEC_DS, payload), n), DECODE));
    {
        std::vector<uint8_t> wrongLetter = stream;
        wrongLetter[1] = 'N';
        cases.push_back(Fails("wrong_second_letter", MakeContainer(true, wrongLetter, n), DECODE));
    }
    // Lengths 0 to 3 cut the four-byte stream header; length 4 has all of it but no token. The
    // declared size is 0, so these show that even an empty payload needs a properly ended stream.
    for (uint32_t length = 0; length <= 4; ++length) {
        cases.push_back(Fails("compressed_length_" + std::to_string(length),
                              MakeContainer(false, Prefix(stream, length), 0), DECODE));
    }
    // One byte more than the stream restores: the decoder runs out of input, which is a decode
    // error. The next two sizes fall inside a block of a sound stream and give the mismatch code
    // instead.
    cases.push_back(Fails("size_beyond_stream", MakeContainer(false, stream, n + 1), DECODE));
    cases.push_back(Fails("size_inside_block", MakeContainer(false, stream, 8), SIZE_MISMATCH));
    cases.push_back(Fails("size_inside_last_block", MakeContainer(true, stream, n - 1), SIZE_MISMATCH));

    // Containers too short for their form, and sizes whose image would not
    // fit in 32 bits.
    cases.push_back(Fails("truncated_before_selector", Prefix(basic, 121), BAD_HEADER));
    cases.push_back(Fails("truncated_basic_block_header", Prefix(basic, 147), BAD_HEADER));
    cases.push_back(Fails("truncated_extended_header", Prefix(extended, 150), BAD_HEADER));
    cases.push_back(Fails("truncated_extended_block_header", Prefix(extended, 187), BAD_HEADER));
    // The smallest size that overflows: 0xFFFFFF80 + 128 is exactly 2^32, which wraps to 0. The
    // extended case does the same with 0xFFFFFF58 + 168, and the largest size would wrap to 127.
    cases.push_back(Fails("overflowing_size_basic", MakeContainer(false, stream, 0xFFFFFF80u), NO_MEMORY));
    cases.push_back(Fails("overflowing_size_extended", MakeContainer(true, stream, 0xFFFFFF58u), NO_MEMORY));
    cases.push_back(Fails("overflowing_size_max", MakeContainer(false, stream, 0xFFFFFFFFu), NO_MEMORY));

    // The input cannot be opened or mapped.
    {
        ExtractCase c = Fails("missing_input", basic, FILE_ACCESS);
        c.input = InputKind::Missing;
        cases.push_back(c);
    }
    // The file exists but has no bytes, and a mapping of length zero fails. The expected code is
    // therefore FILE_ACCESS, not the BAD_HEADER of the truncated containers.
    cases.push_back(Fails("empty_input", {}, FILE_ACCESS));
    // Other readers share the input; a writer keeps it.
    {
        ExtractCase c = Fails("input_held_for_writing", basic, FILE_ACCESS);
        c.input = InputKind::HeldForWriting;
        cases.push_back(c);
        // Assigning a new case also resets the input kind, so it has to be set again afterwards.
        c = Succeeds("input_held_for_reading", basic, ExpectedOutput(basic, payload));
        c.input = InputKind::HeldForReading;
        cases.push_back(c);
    }

    // The output cannot be opened: nothing is created or changed.
    for (const OutputKind kind : {OutputKind::MissingFolder, OutputKind::Directory, OutputKind::ReadOnly}) {
        ExtractCase c = Fails(kind == OutputKind::MissingFolder ? "output_in_missing_folder"
                              : kind == OutputKind::Directory   ? "output_is_directory"
                                                                : "output_read_only",
                              basic, FILE_ACCESS);
        c.output = kind;
        cases.push_back(c);
    }
    return cases;
}

// Finds out by trying, since file modes do not bind every user. It also returns false when the
// probe cannot be written at all. Callers use the answer to skip the read-only output case.
bool ReadOnlyFilesHold(const std::string& dir) {
    const std::string probe = dir + "/read-only-probe";
    // A probe left by an interrupted run may still be read-only, so the flag is cleared before the
    // removal.
    SetReadOnly(probe, false);
    remove(probe.c_str());
    if (!WriteBytes(probe, {1})) return false;
    SetReadOnly(probe, true);
    FILE* f = fopen(probe.c_str(), "ab");
    if (f != nullptr) fclose(f);
    SetReadOnly(probe, false);
    remove(probe.c_str());
    return f == nullptr;
}

// Prepares the files, makes the one call, then collects every mismatch instead of stopping at the
// first. Trouble in the preparation returns before the call, so it is not mistaken for a fault of
// the extraction.
std::vector<std::string> RunExtractCase(const ExtractCase& c, const std::string& dir, ExtractFn extract,
                                        void* context) {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) { failures.push_back(c.name + ": " + what); };

    const std::string input = dir + "/" + c.name + ".jm";
    std::string output = dir + "/" + c.name + ".out";
    const std::string folder = dir + "/" + c.name + ".folder";
    if (c.output == OutputKind::SameAsInput) output = input;
    if (c.output == OutputKind::MissingFolder) output = folder + "/out.bin";
    if (c.output == OutputKind::Directory) output = folder;

    // Uses fixed paths, not the output variable, which may name the input or the folder. The order
    // matters: the read-only flag goes before the file, and the file inside the folder before the
    // folder, since only an empty folder can be removed. Calls on paths that do not exist fail
    // without effect.
    auto cleanUp = [&] {
        SetReadOnly(dir + "/" + c.name + ".out", false);
        remove(input.c_str());
        remove((dir + "/" + c.name + ".out").c_str());
        remove((folder + "/out.bin").c_str());
        RemoveDirectoryPath(folder);
    };
    cleanUp();

    const std::vector<uint8_t> previous = PreviousContent();
    if (c.input != InputKind::Missing && !WriteBytes(input, c.container)) fail("cannot write the input");
    if (c.output == OutputKind::PreExisting || c.output == OutputKind::ReadOnly) {
        if (!WriteBytes(output, previous)) fail("cannot write the old output");
        if (c.output == OutputKind::ReadOnly) SetReadOnly(output, true);
    }
    if (c.output == OutputKind::Directory && !MakeDirectory(folder)) fail("cannot make the folder");
    // The hold is taken only after the input has been written, as it opens an existing file and
    // would get in the way of the writing.
    Holder holder = NO_HOLDER;
    if (c.input == InputKind::HeldForReading || c.input == InputKind::HeldForWriting) {
        holder = HoldOpen(input, c.input == InputKind::HeldForWriting);
        if (holder == NO_HOLDER) fail("cannot hold the input open");
    }
    if (!failures.empty()) {
        Release(holder);
        cleanUp();
        return failures;
    }

    const Outcome got = extract(input.c_str(), output.c_str(), context);
    // Released before the checks and the cleaning, because on Windows a deleted file can stay
    // listed while a handle to it is open, and would then be reported as left behind.
    Release(holder);

    // The checks from here on follow the expected code, not the one returned, so a wrong result is
    // reported along with what it did to the box and files.
    if (got.code != c.code) fail("result " + std::to_string(got.code) + ", expected " + std::to_string(c.code));
    if (c.code == 0 && got.boxShown) fail("a box appeared: \"" + got.boxText + "\"");
    if (c.code != 0 && !got.boxShown) fail("no box appeared");
    if (c.code != 0 && got.boxShown && got.boxText != BoxText(c.code))
        fail("box text \"" + got.boxText + "\", expected \"" + BoxText(c.code) + "\"");

    std::vector<uint8_t> bytes;
    if (c.code == 0) {
        if (!ReadBytes(output, &bytes)) fail("no output file");
        else if (bytes != c.expectedOutput)
            fail("output of " + std::to_string(bytes.size()) + " bytes differs from the expected " +
                 std::to_string(c.expectedOutput.size()));
    } else {
        switch (c.output) {
            case OutputKind::PreExisting:
            case OutputKind::ReadOnly:
                if (!ReadBytes(output, &bytes) || bytes != previous) fail("the old output was changed");
                break;
            case OutputKind::Fresh:
                if (Exists(output)) fail("an output file was created");
                break;
            case OutputKind::MissingFolder:
                if (Exists(folder)) fail("the missing folder was created");
                break;
            case OutputKind::Directory:
                if (!IsDirectory(folder)) fail("the output directory was replaced");
                break;
            // Nothing to compare here: when such a case fails, the input check below confirms that
            // the shared file still holds the container.
            case OutputKind::SameAsInput:
                break;
        }
    }
    // The input is only read (unless it is the output too).
    if (c.input != InputKind::Missing && !(c.code == 0 && c.output == OutputKind::SameAsInput)) {
        if (!ReadBytes(input, &bytes) || bytes != c.container) fail("the input was changed");
    }
    if (c.input == InputKind::Missing && Exists(input)) fail("the missing input was created");

    cleanUp();
    // Nothing else is left behind: no temporary, whatever the result.
    for (const std::string& name : Entries(dir)) fail("left behind: " + name);
    return failures;
}

}  // namespace jmtest
