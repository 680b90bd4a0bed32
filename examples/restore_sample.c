/* restore_sample.c: a small host program for jmextract.dll. It restores a
 * container file into an output file, as any host calls the DLL, and says
 * how it went.
 *
 *   restore_sample [IN [OUT]]     default: Apache-2.0.cnt into Apache-2.0.img
 *
 * Built from the unpacked zip's top folder, beside the DLL in bin\:
 *
 *   MinGW-w64 (the win32 zip; x86_64-w64-mingw32-gcc for the win64 one):
 *     i686-w64-mingw32-gcc -std=c99 -Wall -Iinclude examples/restore_sample.c
 *       lib/libjmextract.dll.a -o bin/restore_sample.exe
 *   MSVC-style (cl from an x86 developer prompt, or an x64 one for the
 *   win64 zip; clang-cl takes the same line):
 *     cl /nologo /W4 /Iinclude examples\restore_sample.c lib\jmextract.lib
 *       /Fe:bin\restore_sample.exe
 *
 * and run there:  cd bin  &  restore_sample ..\examples\Apache-2.0.cnt sample.img
 *
 * A container that fails shows the DLL's warning box with its code before
 * the call returns that code; the program then exits with it. */
#include <stdio.h>

#include "jmextract.h"

int main(int argc, char** argv) {
    const char* input = argc > 1 ? argv[1] : "Apache-2.0.cnt";
    const char* output = argc > 2 ? argv[2] : "Apache-2.0.img";
    const int result = GetUncompressedData(input, output);
    if (result == JMEXTRACT_OK) {
        printf("restored %s into %s (jmextract %s)\n", input, output, JMEXTRACT_VERSION_STRING);
    } else {
        printf("%s not restored: code %d\n", input, result);
    }
    return result;
}
