"""The set-up's Debian step as a user who is not root, against stand-ins."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

INSTALL_DEBS = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "install-debs.sh"
OTHER_USER = 65534  # nobody

# Each stand-in writes what it was asked, and as whom, to the log.
SUDO = """#!/bin/bash
echo "sudo $* (uid $EUID)" >> "$STANDIN_LOG"
exec "$@"
"""
APT_GET = """#!/bin/bash
echo "apt-get $* (uid $EUID, DEBIAN_FRONTEND=$DEBIAN_FRONTEND)" >> "$STANDIN_LOG"
"""
DPKG_QUERY_MISSING = "#!/bin/bash\nexit 1\n"
DPKG_QUERY_INSTALLED = "#!/bin/bash\nprintf 'install ok installed'\n"


def run_as_other_user(dpkg_query, with_sudo):
    # Under /tmp, readable by the other user (pytest's own folders are not).
    folder = pathlib.Path(tempfile.mkdtemp(prefix="qvm-setup-"))
    try:
        folder.chmod(0o755)
        bin_dir = folder / "bin"
        bin_dir.mkdir()
        standins = {"dpkg-query": dpkg_query, "apt-get": APT_GET}
        if with_sudo:
            standins["sudo"] = SUDO
        for name, text in standins.items():
            (bin_dir / name).write_text(text)
            (bin_dir / name).chmod(0o755)
        # Only what the script runs besides the stand-ins, so no real sudo
        # or apt-get is found.
        for tool in ("bash", "env", "grep"):
            (bin_dir / tool).symlink_to(shutil.which(tool))
        script = folder / "install-debs.sh"
        shutil.copy(INSTALL_DEBS, script)
        script.chmod(0o755)
        log = folder / "log"
        log.touch()
        log.chmod(0o666)
        env = {"PATH": str(bin_dir), "STANDIN_LOG": str(log), "HOME": str(folder)}
        child = subprocess.run([str(script), "setup", "pkg-a", "pkg-b"], env=env, capture_output=True, text=True,
                               timeout=60, user=OTHER_USER, group=OTHER_USER, extra_groups=[], cwd=folder)
        return child.returncode, child.stdout, child.stderr, log.read_text()
    finally:
        shutil.rmtree(folder)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to run the script as another user")
@pytest.mark.parametrize("dpkg_query, with_sudo, expected", [
    pytest.param(DPKG_QUERY_MISSING, True, (
        0, "setup: installing pkg-a pkg-b\n", "",
        f"sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq (uid {OTHER_USER})\n"
        f"apt-get update -qq (uid {OTHER_USER}, DEBIAN_FRONTEND=noninteractive)\n"
        f"sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq pkg-a pkg-b (uid {OTHER_USER})\n"
        f"apt-get install -y -qq pkg-a pkg-b (uid {OTHER_USER}, DEBIAN_FRONTEND=noninteractive)\n"),
        id="missing, through sudo"),
    pytest.param(DPKG_QUERY_MISSING, False, (
        1, "", "setup: missing Debian packages; as root, run: apt-get install pkg-a pkg-b\n", ""),
        id="missing, no sudo: named, apt-get never called"),
    pytest.param(DPKG_QUERY_INSTALLED, False, (0, "", "", ""), id="nothing missing: quiet"),
])
def test_debian_packages_as_a_user_who_is_not_root(dpkg_query, with_sudo, expected):
    assert run_as_other_user(dpkg_query, with_sudo) == expected
