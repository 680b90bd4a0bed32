// Overflows a signed integer on purpose: in a sanitizer build it must stop
// at the overflow with a "runtime error" report and a failing exit code.
#include <cstdio>

int main(int argc, char**) {
    volatile int top = 0x7FFFFFFF;
    const int sum = top + argc;
    std::printf("carried on after the overflow: %d\n", sum);
    return 0;
}
