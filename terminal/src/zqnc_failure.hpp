// Internal: the reason a failed call leaves for zqnc_last_error, and no exception leaving the C
// API.
#pragma once

#include <zqnc.h>

namespace zqnc {

// Records reason for zqnc_last_error; returns -1, the failed call's result.
int fail(zqnc_error reason);

// No reason left: after a zqnc_create_context that succeeds.
void forget_failure();

// Runs body and returns what it returns. The backend's records are standard containers, whose
// growth throws std::bad_alloc when memory runs out, and no exception may leave through the C
// API: any is caught here, recover puts the records right (it must not throw), and the call
// fails with ZQNC_ERROR_NO_MEMORY.
template <typename Body, typename Recover>
int without_exceptions(Body &&body, Recover &&recover) noexcept {
    try {
        return body();
    } catch (...) {
        recover();
        return fail(ZQNC_ERROR_NO_MEMORY);
    }
}

} // namespace zqnc
