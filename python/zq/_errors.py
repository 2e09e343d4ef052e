"""The package's exception, worded by the libraries."""

from ._native import terminal


class Error(Exception):
    """A call the zq libraries refused, with their reason."""


def terminal_error(function, code):
    """The Error of a zqnc call that failed, for its zqnc_last_error() code or, for the
    encoder, its result."""
    return Error(f"{function}: {terminal.zqnc_error_text(code).decode()}")
