"""The package's exception and the words for the libraries' failures, in one place."""


class Error(Exception):
    """A call the zq libraries refused, with their reason."""


# zqnc_error codes as <zqnc.h> documents them.
_TERMINAL_ERROR_TEXTS = {
    0: "no error",
    1: "standard output is not a terminal",
    2: "TERM is not set",
    3: "no terminfo entry for TERM",
    4: "the terminal cannot be drawn on",
    5: "the terminal is too large",
    6: "out of memory",
    7: "the terminal backend is not started",
    8: "the terminal is gone",
    9: "a mode, value or colour out of range",
    10: "writing the recording failed",
}

# The encoder's results other than ZQNC_ENCODE_OK.
_ENCODE_TEXTS = {
    -1: "invalid picture (a size, mode, colour depth or palette entry out of range)",
    -2: "the bytes do not fit in the buffer",
    -3: "out of memory",
}


def terminal_error_text(code):
    """Why a zqnc call failed, for its zqnc_last_error() code."""
    return _TERMINAL_ERROR_TEXTS.get(code, f"unknown error {code}")


def terminal_error(function, code):
    return Error(f"{function}: {terminal_error_text(code)}")


def encode_error(function, result):
    return Error(f"{function}: {_ENCODE_TEXTS.get(result, f'unknown result {result}')}")
