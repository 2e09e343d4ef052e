// The reason of the last call that failed, and the words for every reason.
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

extern "C" const char *zqnc_error_text(int code) {
    static_assert(int{ZQNC_ENCODE_OK} == int{ZQNC_ERROR_NONE}, "0 is no error in both ranges");
    switch (code) {
    case ZQNC_ERROR_NONE:
        return "no error";
    case ZQNC_ERROR_NOT_A_TERMINAL:
        return "standard output is not a terminal";
    case ZQNC_ERROR_TERM_UNSET:
        return "TERM is not set: cannot tell what the terminal can do";
    case ZQNC_ERROR_TERM_UNKNOWN:
        return "unknown terminal type";
    case ZQNC_ERROR_TERM_UNUSABLE:
        return "cannot draw on terminal type";
    case ZQNC_ERROR_SIZE:
        return "the terminal is too large to draw on";
    case ZQNC_ERROR_NO_MEMORY:
    case ZQNC_ENCODE_NO_MEMORY:
        return "out of memory";
    case ZQNC_ERROR_NOT_STARTED:
        return "the backend is not started";
    case ZQNC_ERROR_TERMINAL_LOST:
        return "the terminal is gone";
    case ZQNC_ERROR_INVALID_ARGUMENT:
        return "a mode, value or colour out of range";
    case ZQNC_ERROR_RECORDING:
        return "cannot write the recording";
    case ZQNC_ENCODE_INVALID:
        return "not a picture that can be encoded";
    case ZQNC_ENCODE_NO_ROOM:
        return "the encoded bytes do not fit in the buffer";
    default:
        return "unknown error code";
    }
}
