/* A C99 program outside the project that links the installed
 * libjmextract.so through jmextract.h and restores one container.
 *   extract_consumer IN OUT   exits with the result */
#include <jmextract.h>

#include <stdio.h>

int main(int argc, char** argv) {
    int result;
    if (argc != 3) return 100;
    result = GetUncompressedData(argv[1], argv[2]);
    printf("extract_consumer: result=%d (jmextract %s)\n", result, JMEXTRACT_VERSION_STRING);
    return result;
}
