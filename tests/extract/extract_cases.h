// The table of containers that both the native suite (POSIX backend, box text
// read from stderr) and the 32-bit Windows host (the real DLL under Wine, box
// text read from the window) run: each case is a container made here with the
// project's encoder, the state of the input and output paths, and the
// expected result, box and output bytes.
#ifndef JMEXTRACT_TESTS_EXTRACT_CASES_H
#define JMEXTRACT_TESTS_EXTRACT_CASES_H

#include <cstdint>
#include <string>
#include <vector>

namespace jmtest {

// What the input path names when the extraction runs.
enum class InputKind {
    Container,       // the case's container bytes
    Missing,         // nothing
    HeldForReading,  // the container, held open for reading by another handle
    HeldForWriting,  // the container, held open for writing by another handle
};

// What the output path names.
enum class OutputKind {
    PreExisting,    // a file with other content (must survive every failure)
    Fresh,          // nothing yet
    SameAsInput,    // the input path itself
    MissingFolder,  // a path inside a folder that does not exist
    Directory,      // an existing directory
    ReadOnly,       // a read-only file with other content
};

struct ExtractCase {
    std::string name;
    std::vector<uint8_t> container;
    InputKind input = InputKind::Container;
    OutputKind output = OutputKind::PreExisting;
    int32_t code = 0;
    std::vector<uint8_t> expectedOutput;  // the whole output file when code == 0
};

// What one extraction call gave: its result, and the warning box if any.
struct Outcome {
    int32_t code = -1;
    bool boxShown = false;
    std::string boxText;
};

// Runs the extraction of `inputPath` into `outputPath` (the code under test).
using ExtractFn = Outcome (*)(const char* inputPath, const char* outputPath, void* context);

// The payload that the succeeding containers carry (several blocks, bytes on
// both sides of 0x80, runs and repeats).
std::vector<uint8_t> SamplePayload(uint32_t length);

// The JM stream of `payload` made by the project's encoder.
std::vector<uint8_t> EncodeJm(const std::vector<uint8_t>& payload);

// A container in the basic or extended form holding `stream`, with `size` and
// `checksum` in its block header. Header bytes not tested are filled with a
// pattern (bytes 122-125 and, in the basic form, the word at 54 nonzero;
// block header bytes 12-19 nonzero); the extended form's tested words are 0.
std::vector<uint8_t> MakeContainer(bool extended, const std::vector<uint8_t>& stream, uint32_t size,
                                   uint32_t checksum = 0);

// Overwrites the word at `offset` of `bytes` (little-endian).
void PutWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t word);

// The output expected from `container` when its payload restores to
// `payload`: header copy with 122-125 zero, then payload less its last byte.
std::vector<uint8_t> ExpectedOutput(const std::vector<uint8_t>& container, const std::vector<uint8_t>& payload);

// The whole table.
std::vector<ExtractCase> BuildExtractCases();

// The box text for a result code: "Fehler: %08x".
std::string BoxText(int32_t code);

// Runs one case with its files under the existing folder `dir` (written with
// '/' separators), calling `extract` once. Returns the failures found, empty
// when the case passed. Leaves no file of the case behind; `dir` must hold
// nothing else, as anything left in it afterwards (a temporary) is a failure.
std::vector<std::string> RunExtractCase(const ExtractCase& c, const std::string& dir, ExtractFn extract,
                                        void* context);

// True when a file made read-only in `dir` cannot be opened for writing by
// this process (not so for root, natively or under Wine, who writes through
// any file mode).
bool ReadOnlyFilesHold(const std::string& dir);

}  // namespace jmtest

#endif  // JMEXTRACT_TESTS_EXTRACT_CASES_H
