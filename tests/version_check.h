/* A library's version macros and runtime query against the project's version that CMake was
 * given (ZQ_TEST_PROJECT_VERSION), for the C11 header tests. */
#ifndef ZQ_TEST_VERSION_CHECK_H
#define ZQ_TEST_VERSION_CHECK_H

#include <stdio.h>
#include <string.h>

struct version_macros {
    const char *library;
    long major, minor, patch, number;
    const char *string;
    long runtime; /* what the library's query returned */
};

/* Prints each mismatch; returns how many there were. */
static int version_mismatches(struct version_macros v) {
    long major = -1, minor = -1, patch = -1;
    int mismatches = 0;
    if (sscanf(ZQ_TEST_PROJECT_VERSION, "%ld.%ld.%ld", &major, &minor, &patch) != 3) {
        fprintf(stderr, "the project version \"%s\" is not major.minor.patch\n",
                ZQ_TEST_PROJECT_VERSION);
        return 1;
    }
    const long wanted[4] = {major, minor, patch, major * 10000 + minor * 100 + patch};
    const long macros[4] = {v.major, v.minor, v.patch, v.number};
    const char *names[4] = {"MAJOR", "MINOR", "PATCH", "NUMBER"};
    for (int i = 0; i < 4; ++i) {
        if (macros[i] == wanted[i]) continue;
        ++mismatches;
        fprintf(stderr, "mismatch: %s's VERSION_%s is %ld, the project's %ld\n", v.library,
                names[i], macros[i], wanted[i]);
    }
    if (strcmp(v.string, ZQ_TEST_PROJECT_VERSION) != 0) {
        ++mismatches;
        fprintf(stderr, "mismatch: %s's VERSION_STRING is \"%s\", the project's \"%s\"\n",
                v.library, v.string, ZQ_TEST_PROJECT_VERSION);
    }
    if (v.runtime != v.number) {
        ++mismatches;
        fprintf(stderr, "mismatch: %s's library says version %ld, its header %ld\n", v.library,
                v.runtime, v.number);
    }
    return mismatches;
}

#endif
