/* Preloaded into a program under test: every allocation of more than ZQ_FAIL_ALLOC_ABOVE bytes
 * fails, as it would when memory runs out, while the small ones of start-up succeed. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

#define EXPORTED __attribute__((visibility("default")))

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

static int too_large(size_t size) {
    static size_t limit = 0;
    if (limit == 0) {
        const char *text = getenv("ZQ_FAIL_ALLOC_ABOVE");
        limit = text != NULL ? strtoul(text, NULL, 10) : (size_t)-1;
        if (limit == 0) limit = 1;
    }
    if (size <= limit) return 0;
    errno = ENOMEM;
    return 1;
}

EXPORTED void *malloc(size_t size) {
    return too_large(size) ? NULL : __libc_malloc(size);
}

EXPORTED void *calloc(size_t count, size_t size) {
    if (size != 0 && count > (size_t)-1 / size) return NULL;
    return too_large(count * size) ? NULL : __libc_calloc(count, size);
}

EXPORTED void *realloc(void *block, size_t size) {
    return too_large(size) ? NULL : __libc_realloc(block, size);
}
