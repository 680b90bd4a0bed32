// jmtool's messages: every error goes to standard error as one line that
// names the file (or the subcommand), says what is wrong in plain English
// and ends with the exit code, e.g.
//   jmtool: firmware.cnt: bad header (extended form: word at byte 156 is not zero) [code 2]
#ifndef JMEXTRACT_TOOLS_JMTOOL_REPORT_H
#define JMEXTRACT_TOOLS_JMTOOL_REPORT_H

#include <cstdint>
#include <string>

namespace jmtool {

// The plain-English name of an extraction code ("bad header" for 2), or
// "error" for a value that is none of them.
const char* CodeName(int32_t code);

// Prints "jmtool: SUBJECT: WHAT [code CODE]" and returns `code`, so that a
// command can `return Fail(...)`.
int Fail(int32_t code, const std::string& subject, const std::string& what);

// Fail() with the code's name in front of the detail:
// "jmtool: SUBJECT: NAME (DETAIL) [code CODE]" (no parentheses when the
// detail is empty).
int FailWithCode(int32_t code, const std::string& subject, const std::string& detail);

// "NAME (DETAIL)", or "NAME" for an empty detail.
std::string CodeText(int32_t code, const std::string& detail);

// Prints a note to standard error: "jmtool: TEXT".
void Note(const std::string& text);

}  // namespace jmtool

#endif  // JMEXTRACT_TOOLS_JMTOOL_REPORT_H
