// jmtool's error lines and the names of the extraction codes.
#include "tools/jmtool/report.h"

#include <cstdio>

#include "extract/errors.h"

namespace jmtool {

// Turns extraction codes into wording and writes one-line messages to standard error. FailWithCode
// gets its wording from CodeText, which builds on CodeName, then leaves the printing to Fail;
// nothing here keeps state between calls.
const char* CodeName(int32_t code) {
    switch (code) {
        case ERR_BAD_PARAMETER: return "bad parameter";
        case ERR_BAD_HEADER: return "bad header";
        case ERR_NO_MEMORY: return "out of memory";
        case ERR_SIZE_MISMATCH: return "size mismatch";
        case ERR_CHECKSUM: return "checksum mismatch";
        case ERR_DECODE: return "decode error";
        case ERR_FILE_ACCESS: return "file access error";
        default: return "error";
    }
}

int Fail(int32_t code, const std::string& subject, const std::string& what) {
    // Subject and reason go in as arguments, not as the format, so a percent sign in a file name
    // prints unchanged.
    std::fprintf(stderr, "jmtool: %s: %s [code %d]\n", subject.c_str(), what.c_str(), static_cast<int>(code));
    return code;
}

std::string CodeText(int32_t code, const std::string& detail) {
    std::string text = CodeName(code);
    // An empty detail adds nothing, so code 2 alone gives "bad header".
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

int FailWithCode(int32_t code, const std::string& subject, const std::string& detail) {
    return Fail(code, subject, CodeText(code, detail));
}

void Note(const std::string& text) { std::fprintf(stderr, "jmtool: %s\n", text.c_str()); }

}  // namespace jmtool
