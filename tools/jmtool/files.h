// jmtool's file handling: whole-file input (a path or "-" for standard
// input), and outputs that appear only when complete (written to a
// temporary file beside the target, then renamed over it).
//
// Every function reports failure through its result and a plain-English
// reason; none throws, none leaves a temporary file behind on failure.
#ifndef JMEXTRACT_TOOLS_JMTOOL_FILES_H
#define JMEXTRACT_TOOLS_JMTOOL_FILES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace jmtool {

// A heap block that owns its bytes; `size` bytes are valid.
struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
};

// Allocates `size` uninitialised bytes (at least one byte is allocated, so
// `data` is never null on success). False when memory runs out.
bool AllocateBuffer(uint32_t size, Buffer* buffer);

// True for the name that stands for standard input or output.
bool IsStdStream(const std::string& path);

// The name to show for `path` in messages ("standard input" for "-").
std::string DisplayName(const std::string& path, bool output);

// Reads the whole of `path` ("-": standard input, in binary mode) into
// `buffer`. False with `reason` set when the file cannot be opened or read,
// is a directory, is 4 GiB or longer, or memory runs out (`outOfMemory`
// then true).
bool ReadWholeFile(const std::string& path, Buffer* buffer, std::string* reason, bool* outOfMemory);

// Size of the regular file `path`; false when it cannot be examined.
bool FileSize(const std::string& path, uint64_t* size);

// True when `path` names an existing file system entry.
bool PathExists(const std::string& path);

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

// An output in progress: a temporary file beside `path`, or standard output.
struct Output {
    std::string path;       // the target, or "-"
    std::string tempPath;   // the temporary file; empty for standard output
    std::FILE* file = nullptr;
};

// Checks that `path` may be written (without `force`, an existing file is
// refused; a directory always is; standard output is refused when it is a
// terminal unless `force`), creates the temporary file beside it and opens
// it (or sets standard output to binary mode). False with `reason` set.
bool BeginOutput(const std::string& path, bool force, Output* output, std::string* reason);

// The same checks and the temporary file, created empty and closed again,
// for a writer that opens it by name itself (`output->file` stays null).
bool ReserveOutput(const std::string& path, bool force, Output* output, std::string* reason);

// Appends `size` bytes. False with `reason` set on a write error.
bool WriteOutput(Output* output, const uint8_t* data, uint32_t size, std::string* reason);

// Closes the temporary file and renames it over the target (or flushes
// standard output). On failure the temporary file is removed. False with
// `reason` set.
bool CommitOutput(Output* output, std::string* reason);

// Closes and removes the temporary file; nothing is left of the output.
// Safe to call on an output that was never begun or is already committed.
void AbandonOutput(Output* output);

// A scratch file in the system's temporary folder (for a library call that
// wants a path where the user gave "-"): created empty and open for
// writing, `path` left empty. Remove it with AbandonOutput.
bool BeginScratchFile(Output* output, std::string* reason);

// Closes the scratch file's stream, keeping the file. False with `reason`
// set when the writes before did not all reach it.
bool CloseScratchFile(Output* output, std::string* reason);

// Makes Ctrl-C (and termination) remove the temporary files in existence
// before the process ends.
void InstallInterruptCleanup();

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_FILES_H
