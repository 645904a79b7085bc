"""The package as installed under a prefix: importable with nothing of the
build tree, its extension finding the installed libraries."""

import os
import subprocess
import sys

import pytest


def test_installed_package_imports_and_reads_a_tile(tiles, tmp_path):
    build_dir = os.environ.get("TELVAR_BUILD_DIR")
    cmake = os.environ.get("TELVAR_CMAKE", "cmake")
    if not build_dir:
        pytest.fail("TELVAR_BUILD_DIR names no build tree to install")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                   check=True, capture_output=True)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "telvar_tile" / "__init__.py").exists()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    script = ("import sys, telvar_tile\n"
              "print(telvar_tile.__file__)\n"
              "print(len(telvar_tile.Tile.open(sys.argv[1]).aps()))\n")
    result = subprocess.run([sys.executable, "-c", script, tiles[0]],
                            env=env, capture_output=True, text=True,
                            cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    location, count = result.stdout.split()
    assert location.startswith(str(site))
    assert int(count) > 0
