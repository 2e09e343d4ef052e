"""cmake --install puts a package that Debian's python3 imports from the prefix alone."""

import os
import subprocess
import sys

import pytest
from conftest import expected_draw_triangles, run_draw_triangles


def test_the_installed_package_finds_its_libraries(tmp_path):
    if "ZQ_BUILD_DIR" not in os.environ:
        pytest.skip("not run by ctest: no build to install")
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["ZQ_CMAKE"], "--install", os.environ["ZQ_BUILD_DIR"],
                    "--prefix", str(prefix)], check=True, capture_output=True)
    pythonpath = str(prefix / os.environ["ZQ_PYTHON_INSTALL_DIR"])
    assert run_draw_triangles(pythonpath, cwd=tmp_path) == expected_draw_triangles()
    where = subprocess.run([sys.executable, "-c", "import zq; print(zq._native.core._name)"],
                           cwd=tmp_path, env=dict(os.environ, PYTHONPATH=pythonpath),
                           capture_output=True, text=True, check=True).stdout
    assert where.startswith(str(prefix))
