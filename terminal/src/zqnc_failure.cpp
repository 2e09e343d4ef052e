// The reason of the last call that failed.
#include "zqnc_failure.hpp"

namespace zqnc {
namespace {

zqnc_error last_error = ZQNC_ERROR_NONE;

} // namespace

int fail(zqnc_error reason) {
    last_error = reason;
    return -1;
}

void forget_failure() {
    last_error = ZQNC_ERROR_NONE;
}

} // namespace zqnc

extern "C" zqnc_error zqnc_last_error(void) {
    return zqnc::last_error;
}
