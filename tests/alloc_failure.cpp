/*
 * Stands in front of malloc and realloc, and returns null without calling the real one once a
 * living FailAllocations has used up its successes. The state is shared, so one object's end stops
 * the failures of any other.
 */
#include "alloc_failure.hpp"

#include <cstddef>

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_realloc(void *block, size_t size);

namespace {
bool failing = false;
int successes_left = 0;
long calls = 0;

bool should_fail() {
    // Refused calls count too.
    ++calls;
    if (!failing) return false;
    if (successes_left > 0) {
        --successes_left;
        return false;
    }
    return true;
}
} // namespace

extern "C" void *__wrap_malloc(size_t size) {
    return should_fail() ? nullptr : __real_malloc(size);
}

extern "C" void *__wrap_realloc(void *block, size_t size) {
    return should_fail() ? nullptr : __real_realloc(block, size);
}

namespace zq_test {

FailAllocations::FailAllocations(int succeed_first) {
    failing = true;
    successes_left = succeed_first;
}

FailAllocations::~FailAllocations() {
    failing = false;
}

long allocation_calls() {
    return calls;
}

} // namespace zq_test
