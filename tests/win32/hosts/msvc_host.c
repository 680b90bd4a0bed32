/* A host program in the MSVC ABI, without any SDK or C runtime: compiled
 * by clang for i686-pc-windows-msvc, linked by lld-link against
 * jmextract.lib and a one-function kernel32.lib, run with jmextract.dll
 * beside it. Its own entry point restores sample.cnt (in the working
 * folder) into restored.out and exits with the result. */
#include "jmextract.h"

/* The one KERNEL32 call it needs. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __cdecl HostEntry(void) {
    ExitProcess((unsigned int)GetUncompressedData("sample.cnt", "restored.out"));
}
