// The table of containers run natively through the exported entry: linked in
// directly, and through libjmextract.so loaded at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "extract/extract.h"
#include "extract_cases.h"
#include "stderr_capture.h"

namespace jmtest {
// Names a case in test output instead of dumping its bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }
}  // namespace jmtest

namespace {

using jmtest::ExtractCase;
using jmtest::Outcome;

using EntryFn = int32_t (*)(const char*, const char*);

// Calls the entry and reads the box back from stderr ("caption: text\n").
Outcome CallEntry(const char* input, const char* output, void* context) {
    const EntryFn entry = reinterpret_cast<EntryFn>(context);
    jmtest::StderrCapture capture;
    capture.Start();
    Outcome outcome;
    outcome.code = entry(input, output);
    const std::string printed = capture.Stop();
    if (!printed.empty()) {
        outcome.boxShown = true;
        const std::string prefix = "Fehler!: ";
        if (printed.compare(0, prefix.size(), prefix) == 0 && printed.back() == '\n')
            outcome.boxText = printed.substr(prefix.size(), printed.size() - prefix.size() - 1);
        else
            outcome.boxText = "(not a box) " + printed;
    }
    return outcome;
}

std::string MakeTempDir() {
    std::string pattern = testing::TempDir() + "jmextract-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
}

class ExtractTable : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTable, ResultBoxAndFiles) {
    const ExtractCase& c = GetParam();
    const std::string dir = MakeTempDir();
    if (c.output == jmtest::OutputKind::ReadOnly && !jmtest::ReadOnlyFilesHold(dir)) {
        rmdir(dir.c_str());
        GTEST_SKIP() << "this user writes through read-only file modes";
    }
    const auto failures =
        jmtest::RunExtractCase(c, dir, CallEntry, reinterpret_cast<void*>(&GetUncompressedData));
    for (const std::string& f : failures) ADD_FAILURE() << f;
    rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Containers, ExtractTable, testing::ValuesIn(jmtest::BuildExtractCases()),
                         [](const testing::TestParamInfo<ExtractCase>& info) { return info.param.name; });

// The shipped shared library: its entry found by name runs the same table.
TEST(SharedLibrary, EntryRunsTheTable) {
    void* library = dlopen(JM_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    void* entry = dlsym(library, "GetUncompressedData");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(dlsym(library, "RestoreContainer"), nullptr);
    EXPECT_EQ(dlsym(library, "JmDecode"), nullptr);
    const std::string dir = MakeTempDir();
    const bool readOnlyHolds = jmtest::ReadOnlyFilesHold(dir);
    for (const ExtractCase& c : jmtest::BuildExtractCases()) {
        if (c.output == jmtest::OutputKind::ReadOnly && !readOnlyHolds) continue;
        for (const std::string& f : jmtest::RunExtractCase(c, dir, CallEntry, entry)) ADD_FAILURE() << f;
    }
    rmdir(dir.c_str());
    dlclose(library);
}

// The extraction without the entry shows nothing, whatever it returns.
TEST(RestoreContainer, ShowsNoBox) {
    const std::string dir = MakeTempDir();
    jmtest::StderrCapture capture;
    capture.Start();
    const int32_t result = RestoreContainer((dir + "/none.jm").c_str(), (dir + "/none.out").c_str());
    EXPECT_EQ(capture.Stop(), "");
    EXPECT_EQ(result, ERR_FILE_ACCESS);
    rmdir(dir.c_str());
}

}  // namespace
