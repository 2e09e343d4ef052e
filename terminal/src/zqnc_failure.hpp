// Internal: the reason a failed call leaves for zqnc_last_error.
#pragma once

#include <zqnc.h>

namespace zqnc {

// Records reason for zqnc_last_error; returns -1, the failed call's result.
int fail(zqnc_error reason);

} // namespace zqnc
