/* jmextract.h: the public C interface of jmextract.dll (and, on other
 * systems, libjmextract.so) for host programs.
 *
 * Valid C99, C89 and C++; needs no other header (no Windows SDK), so any
 * toolchain can include it. A host either links the import library
 * (libjmextract.dll.a for MinGW, jmextract.lib for MSVC-style linkers) and
 * calls GetUncompressedData directly, or loads the DLL with LoadLibraryA and
 * takes the entry with GetProcAddress(module, "GetUncompressedData") through a
 * pointer of type JMEXTRACT_ENTRY_FN. The export is undecorated, ordinal 1,
 * in the 32-bit DLL and in the 64-bit one for 64-bit hosts alike.
 */
#ifndef JMEXTRACT_H
#define JMEXTRACT_H

/* Version of the library this header belongs to. */
#define JMEXTRACT_VERSION_MAJOR 1
#define JMEXTRACT_VERSION_MINOR 0
#define JMEXTRACT_VERSION_PATCH 0
#define JMEXTRACT_VERSION_STRING "1.0.0"
/* major * 10000 + minor * 100 + patch */
#define JMEXTRACT_VERSION_NUMBER \
    (JMEXTRACT_VERSION_MAJOR * 10000 + JMEXTRACT_VERSION_MINOR * 100 + JMEXTRACT_VERSION_PATCH)

/* The results of GetUncompressedData: 0, or exactly one of these codes. */
#define JMEXTRACT_OK 0
#define JMEXTRACT_ERR_BAD_PARAMETER 1  /* never reaches a host through the export */
#define JMEXTRACT_ERR_BAD_HEADER 2     /* container or block header malformed, file too short */
#define JMEXTRACT_ERR_NO_MEMORY 4      /* the restored image cannot be allocated */
#define JMEXTRACT_ERR_SIZE_MISMATCH 8  /* the stream decodes to another length than the block says */
#define JMEXTRACT_ERR_CHECKSUM 16      /* the block's checksum field is not 0 */
#define JMEXTRACT_ERR_DECODE 32        /* the stream cannot be decoded */
#define JMEXTRACT_ERR_FILE_ACCESS 64   /* input not opened/sized/mapped, or output not written */

/* Resource compilers read this header for the version numbers only. */
#ifndef RC_INVOKED

/* The calling convention of the entry: __stdcall on 32-bit Windows
 * (arguments pushed right to left, removed by the callee); 64-bit Windows
 * has the one x64 convention, which compilers take for __stdcall there; the
 * platform's own elsewhere. */
#if defined(_WIN32)
#define JMEXTRACT_CALL __stdcall
#else
#define JMEXTRACT_CALL
#endif

/* How the entry is declared: imported from the DLL by a Windows host; the
 * library's own build defines JMEXTRACT_BUILDING_LIBRARY (its exports come
 * from a module-definition file on Windows, from default visibility
 * elsewhere). */
#if defined(JMEXTRACT_BUILDING_LIBRARY)
#if defined(_WIN32)
#define JMEXTRACT_API
#elif defined(__GNUC__)
#define JMEXTRACT_API __attribute__((visibility("default")))
#else
#define JMEXTRACT_API
#endif
#elif defined(_WIN32)
#define JMEXTRACT_API __declspec(dllimport)
#else
#define JMEXTRACT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Restores the container file `inputPath` into the file `outputPath`.
 *
 * Both paths are zero-terminated narrow strings in the ANSI code page (on
 * Windows; bytes as the file system takes them elsewhere).
 *
 * Returns JMEXTRACT_OK when the container was valid and the output was
 * written: the output file then holds the restored image less its last
 * byte, that is, the container header as the file holds it with bytes
 * 122-125 set to 0, followed by the decoded payload without its final byte.
 * The input is read in windows and the image written as it is decoded, in
 * about 3 MiB whatever the size; the input is shared with other readers
 * (not with writers).
 *
 * On failure it returns one JMEXTRACT_ERR_* code after showing a modal
 * warning box (caption "Fehler!", text "Fehler: " and the code as eight
 * lowercase hexadecimal digits, one OK button; natively that line goes to
 * standard error); the call returns once the box is dismissed. A container
 * that fails leaves `outputPath` untouched. A regular output (or a name
 * that does not exist yet) is written to a hidden temporary beside it and
 * renamed over it only once complete and closed: after any failure, even a
 * killed process, the path names the old file or the whole new one, never a
 * part (a hidden temporary may remain after a kill). The output may name the
 * input itself. A replaced file keeps its mode bits (and, where the caller
 * may set them, its owner and group; else setuid and setgid are dropped). A
 * device or FIFO is written directly, only once the container is known to
 * be good. Out of memory anywhere gives JMEXTRACT_ERR_NO_MEMORY. Natively a
 * reader that goes away (SIGPIPE) or the file size limit (SIGXFSZ) never
 * ends the process: the call returns JMEXTRACT_ERR_FILE_ACCESS.
 *
 * Threads: any number of calls may run at once on any number of threads,
 * each giving the result, the box and the output it gives alone; two calls
 * that write the same output leave one whole image. Nothing locks and
 * nothing is kept per thread, so threads may come and go, before or after
 * the library is loaded; a failing call shows its box on its own thread. The library starts
 * no threads, keeps no state between calls and has no configuration.
 */
JMEXTRACT_API int JMEXTRACT_CALL GetUncompressedData(const char* inputPath, const char* outputPath);

/* The entry's type, for a pointer taken with GetProcAddress or dlsym. */
typedef int(JMEXTRACT_CALL* JMEXTRACT_ENTRY_FN)(const char* inputPath, const char* outputPath);

#if !defined(_WIN32)
/* libjmextract.so.1 only (the DLL exports GetUncompressedData alone): the
 * same restore with the same results, but silent: nothing goes to standard
 * error, the caller reports the code itself. Same threads rules. */
JMEXTRACT_API int jmextract_restore(const char* inputPath, const char* outputPath);
#endif

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */
#endif /* JMEXTRACT_H */
