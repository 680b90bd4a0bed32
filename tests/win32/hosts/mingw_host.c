/* A host program as a MinGW user writes it: C99, jmextract.h, linked with
 * the import library libjmextract.dll.a, run with jmextract.dll beside it.
 *
 *   mingw_host IN OUT   restores IN into OUT; exits with the result
 *
 * It also loads the DLL by name and checks that GetProcAddress gives the
 * very function the import library bound the call to. */
#include <stdio.h>

#include "jmextract.h"

/* The two KERNEL32 calls for the run-time form, declared here so that the
 * host shows it needs nothing but jmextract.h. */
typedef int(__stdcall* ProcAddress)(void);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) ProcAddress __stdcall GetProcAddress(void* module, const char* name);

int main(int argc, char** argv) {
    void* module;
    JMEXTRACT_ENTRY_FN loaded;
    JMEXTRACT_ENTRY_FN imported = &GetUncompressedData;
    int result;
    if (argc != 3) {
        fputs("usage: mingw_host IN OUT\n", stderr);
        return 100;
    }
    module = LoadLibraryA("jmextract.dll");
    /* Through void (*)(void), the type that any function pointer converts
     * to and from without a warning. */
    loaded = module == NULL ? NULL
                            : (JMEXTRACT_ENTRY_FN)(void (*)(void))GetProcAddress(module, "GetUncompressedData");
    if (loaded == NULL || loaded != imported) {
        fputs("mingw_host: the imported entry is not the DLL's GetUncompressedData\n", stderr);
        return 101;
    }
    result = GetUncompressedData(argv[1], argv[2]);
    printf("mingw_host: result=%d (jmextract %s)\n", result, JMEXTRACT_VERSION_STRING);
    return result;
}
