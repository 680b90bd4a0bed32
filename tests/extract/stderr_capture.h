// Captures what the code under test writes to stderr (where the POSIX
// backend shows its warning box) between Start and Stop.
#ifndef JMEXTRACT_TESTS_STDERR_CAPTURE_H
#define JMEXTRACT_TESTS_STDERR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

namespace jmtest {

class StderrCapture {
public:
    void Start() {
        fflush(stderr);
        file_ = tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    std::string Stop() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        rewind(file_);
        char chunk[256];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file_)) > 0) text.append(chunk, got);
        fclose(file_);
        return text;
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace jmtest

#endif  // JMEXTRACT_TESTS_STDERR_CAPTURE_H
