"""Runs the Python package's tests with pytest, or says why they are skipped (exit 77)."""

import sys

try:
    import pytest
except ImportError:
    print("pytest is missing (Debian: python3-pytest): the Python package's tests are skipped")
    sys.exit(77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
