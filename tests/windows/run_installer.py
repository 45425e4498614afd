#!/usr/bin/env python3
"""The Windows installer under Wine: a silent install into the project's Wine prefix, what it
writes, the installed program's usual outcome, the WebView2 Runtime step, and a silent uninstall.

    run_installer.py --installer <test build of the installer> --shipped-installer <the real one>
                     --bootstrapper <stand-in .exe>
                     --port <loopback port the installer was built for> --marker-tool <script>
                     --signer <publisher the test build accepts> --osslsigncode <path>
                     --openssl <path> --artifacts <dir> [--wine wine]

The installer under test is a build of the shipped script whose bootstrapper address names
http://127.0.0.1:<port>/ and whose signature check accepts the test's signer; a loopback server
here stands in for Microsoft's host and serves the stand-in bootstrapper (bootstrapper_standin.c),
which records the arguments it was run with. The stand-in is signed for each run by a throwaway
authority made here, and served unsigned, changed after signing, or signed by another publisher
to show that the installer runs none of those.

Runs inside an X server (ctest starts it through xvfb-run): the installed program shows its
missing-runtime dialog, which run_runtime_dialog.py dismisses.
"""

from __future__ import annotations

import argparse
import http.server
import os
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_x_session import Failure, run_main, tool, visible_windows, wait_for_window_manager  # noqa: E402

APP_ID = "com.marrowby.velorin"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "machine": rf"HKLM\SOFTWARE\WOW6432Node\{RUNTIME_CLIENT}",
    "user": rf"HKCU\Software\{RUNTIME_CLIENT}",
}
BOOTSTRAPPER_PATH = "/MicrosoftEdgeWebview2Setup.exe"
INSTALLED_FILES = ("velorin.exe", "WebView2Loader.dll", "icon.ico", "uninstall.exe")
EXPECTED_ENTRY = {
    "DisplayName": "Velorin",
    "DisplayVersion": "1.0.0",
    "Publisher": "marrowby",
    "NoModify": "0x1",
    "NoRepair": "0x1",
}


class Bootstrapper(http.server.ThreadingHTTPServer):
    """Serves `body` as the bootstrapper, or a 404 when told to, and records every request."""

    def __init__(self, port: int):
        self.body = b""
        self.missing = False
        self.requests: list[str] = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):  # noqa: N805 - the server is `self` here
                self.requests.append(handler.path)
                if self.missing or handler.path != BOOTSTRAPPER_PATH:
                    handler.send_error(404)
                    return
                handler.send_response(200)
                handler.send_header("Content-Type", "application/octet-stream")
                handler.send_header("Content-Length", str(len(self.body)))
                handler.end_headers()
                handler.wfile.write(self.body)

            def log_message(handler, format, *args):  # noqa: A002, N805
                pass

        super().__init__(("127.0.0.1", port), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


class Wine:
    def __init__(self, wine: str, artifacts: Path):
        self.wine = wine
        self.artifacts = artifacts
        self.env = dict(os.environ)
        self.env.setdefault("WINEDEBUG", "-all")
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        self.bootstrapper_log = artifacts / "bootstrapper-runs.txt"
        self._windows_paths: dict[Path, str] = {}

    def run(self, *args: str, timeout: float = 120, extra_env: dict[str, str] | None = None,
            check: bool = True) -> subprocess.CompletedProcess:
        env = dict(self.env, **(extra_env or {}))
        result = subprocess.run([self.wine, *args], env=env, capture_output=True, text=True,
                                timeout=timeout, stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(args)} exited {result.returncode}: {result.stderr.strip()}")
        return result

    def windows_path(self, unix_path: Path) -> str:
        if unix_path in self._windows_paths:
            return self._windows_paths[unix_path]
        out = subprocess.run(["winepath", "-w", str(unix_path)], env=self.env, capture_output=True,
                             text=True, timeout=60, check=True)
        self._windows_paths[unix_path] = out.stdout.strip()
        return self._windows_paths[unix_path]

    def folders(self, *variables: str) -> list[Path]:
        """The folders that Wine's environment variables name, in one Wine start."""
        out = self.run("cmd", "/c", "&".join(f"echo %{v}%" for v in variables)).stdout.splitlines()
        paths = [line.strip() for line in out if line.strip()]
        if len(paths) != len(variables) or any("%" in p for p in paths):
            raise Failure(f"Wine's {variables} are {paths}")
        result = subprocess.run(["winepath", "-u", *paths], env=self.env, capture_output=True,
                                text=True, timeout=60, check=True)
        return [Path(p) for p in result.stdout.splitlines()]

    def reg_values(self, key: str) -> dict[str, str] | None:
        """The values of a registry key as `wine reg query` shows them; None when it is missing."""
        result = self.run("reg", "query", key, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            m = re.match(r"^\s+(\S+)\s+REG_\w+\s+(.*)$", line)
            if m:
                values[m.group(1)] = m.group(2).strip()
        return values

    def reg_apply(self, lines: list[str]) -> None:
        """Applies registry edits in regedit's file format, all in one Wine start."""
        edits = self.artifacts / "edits.reg"
        edits.write_text("REGEDIT4\r\n\r\n" + "\r\n".join(lines) + "\r\n", encoding="utf-8")
        self.run("regedit", "/S", self.windows_path(edits))


REG_ROOTS = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}


def reg_file_key(key: str) -> str:
    root, _, rest = key.partition("\\")
    return f"{REG_ROOTS[root]}\\{rest}"


INSTALLER_VERSION_STRINGS = {
    "ProductName": "Velorin",
    "CompanyName": "marrowby",
    "FileVersion": "1.0.0",
    "ProductVersion": "1.0.0",
}


def check_version_info(installer: Path) -> None:
    """The installer's own version resource: each key of its string table with its value (UTF-16,
    NUL-terminated, padded to 32 bits)."""
    data = installer.read_bytes()
    for key, value in INSTALLER_VERSION_STRINGS.items():
        pattern = (re.escape(key.encode("utf-16-le")) + rb"(?:\x00\x00)+"
                   + re.escape(value.encode("utf-16-le")) + rb"\x00\x00")
        if not re.search(pattern, data):
            raise Failure(f"{installer.name}: no version string {key} = {value!r}")


SIGNING_EXTENSIONS = """\
[req]
distinguished_name = dn
[dn]
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


class Signing:
    """A throwaway certificate authority, made for this run only, and code-signing certificates
    it issues; files are signed with osslsigncode (Authenticode, SHA-256)."""

    def __init__(self, openssl: str, osslsigncode: str, folder: Path):
        self.openssl = openssl
        self.osslsigncode = osslsigncode
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        (folder / "extensions.cnf").write_text(SIGNING_EXTENSIONS)
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "authority.key",
                      "-out", "authority.pem", "-days", "30", "-subj", "/CN=Velorin Test Authority",
                      "-config", "extensions.cnf", "-extensions", "authority")

    def _openssl(self, *args: str) -> None:
        subprocess.run([self.openssl, *args], cwd=self.folder, check=True, capture_output=True, timeout=60)

    def signer(self, name: str) -> str:
        """A code-signing certificate for `name`, issued by the authority; its file stem."""
        stem = re.sub(r"\W+", "-", name).strip("-").lower()
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{stem}.key", "-out",
                      f"{stem}.csr", "-subj", f"/O={name}/CN={name}", "-config", "extensions.cnf")
        self._openssl("x509", "-req", "-in", f"{stem}.csr", "-CA", "authority.pem", "-CAkey",
                      "authority.key", "-CAcreateserial", "-out", f"{stem}.pem", "-days", "30",
                      "-extfile", "extensions.cnf", "-extensions", "signer")
        return stem

    def sign(self, unsigned: Path, stem: str) -> bytes:
        out = self.folder / f"{unsigned.stem}-{stem}.exe"
        out.unlink(missing_ok=True)
        subprocess.run([self.osslsigncode, "sign", "-certs", f"{stem}.pem", "-key", f"{stem}.key",
                        "-h", "sha256", "-n", "Microsoft Edge WebView2 Setup", "-in", str(unsigned.resolve()),
                        "-out", out.name], cwd=self.folder, check=True, capture_output=True, timeout=60)
        return out.read_bytes()


def tampered(signed: bytes) -> bytes:
    """The signed file with one byte changed after signing, in the DOS stub's message, which the
    signature covers and the program never reads: it would still run and record its arguments,
    but the signature no longer matches the image."""
    data = bytearray(signed)
    at = data.find(b"This program cannot be run in DOS mode")
    if at < 0:
        raise Failure("the stand-in bootstrapper has no DOS stub message to change")
    data[at] = ord("t")
    return bytes(data)


def wait_for(predicate, timeout: float, what: str):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise Failure(f"timed out waiting for {what}")


class InstallerTest:
    def __init__(self, args):
        self.args = args
        self.artifacts = Path(args.artifacts)
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.wine = Wine(args.wine, self.artifacts)
        self.server = Bootstrapper(args.port)
        signing = Signing(args.openssl, args.osslsigncode, self.artifacts / "signing")
        unsigned = Path(args.bootstrapper)
        signed = signing.sign(unsigned, signing.signer(args.signer))
        # What the loopback server offers as the bootstrapper, by name.
        self.bootstrappers = {
            "signed": signed,
            "unsigned": unsigned.read_bytes(),
            "tampered": tampered(signed),
            "other publisher": signing.sign(unsigned, signing.signer("Someone Else Ltd")),
        }
        self.server.body = signed
        local, roaming, profile = self.wine.folders("LOCALAPPDATA", "APPDATA", "USERPROFILE")
        self.install_dir = local / "Programs" / "Velorin"
        self.data_dir = local / APP_ID
        self.start_menu_link = roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Velorin.lnk"
        self.desktop_link = profile / "Desktop" / "Velorin.lnk"
        self.installer = Path(args.installer).resolve()

    # Steps ------------------------------------------------------------------------------------

    def clean(self, registration: tuple[str, str] | None = None) -> None:
        """No install, no data folder and no runtime registration but `registration` (where,
        pv), whatever an earlier run left."""
        shutil.rmtree(self.install_dir, ignore_errors=True)
        shutil.rmtree(self.data_dir, ignore_errors=True)
        for link in (self.start_menu_link, self.desktop_link):
            link.unlink(missing_ok=True)
        edits = [f"[-{reg_file_key(key)}]" for key in (UNINSTALL_KEY, *RUNTIME_KEYS.values())]
        if registration:
            edits += [f"[{reg_file_key(RUNTIME_KEYS[registration[0]])}]", f'"pv"="{registration[1]}"']
        self.wine.reg_apply(edits)

    def install(self, bootstrapper_exit: int = 0) -> list[str]:
        """Runs the installer with /S and answers the bootstrapper runs it caused."""
        self.server.requests.clear()
        self.wine.bootstrapper_log.unlink(missing_ok=True)
        result = self.wine.run(str(self.installer), "/S", check=False, extra_env={
            "VELORIN_TEST_BOOTSTRAPPER_LOG": self.wine.windows_path(self.wine.bootstrapper_log),
            "VELORIN_TEST_BOOTSTRAPPER_EXIT": str(bootstrapper_exit)})
        if result.returncode != 0:
            raise Failure(f"the silent install exited {result.returncode}: {result.stderr.strip()}")
        for name in INSTALLED_FILES:
            if not (self.install_dir / name).is_file():
                raise Failure(f"{name} is not in {self.install_dir}")
        log = self.wine.bootstrapper_log
        return log.read_text().splitlines() if log.exists() else []

    def uninstall(self) -> None:
        # The uninstaller copies itself away and returns at once; the copy does the work.
        self.wine.run(str(self.install_dir / "uninstall.exe"), "/S")
        wait_for(lambda: not self.install_dir.exists(), 60, "the uninstaller to remove the program folder")
        # The folder goes last but one: give the copy a moment to delete the entry after it.
        wait_for(lambda: self.wine.reg_values(UNINSTALL_KEY) is None, 20, "the uninstall entry to go")

    def uninstall_interactively(self) -> None:
        """The uninstaller as a user meets it: its confirmation page, answered with Return (the
        Uninstall button), then the question whether to delete the browsing data, answered with
        Return (its default, which must be No), then Close. Needs the window manager running."""
        title = "Velorin Uninstall ?"  # a pattern: NSIS ends its captions with a space
        if visible_windows(title):
            raise Failure(f"a window titled {title!r} is already on screen")
        # It hands over to a copy of itself, which waits for the user: nothing may wait on its
        # output.
        subprocess.Popen([self.wine.wine, str(self.install_dir / "uninstall.exe")], env=self.wine.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def press_return_in(window: int, what: str) -> None:
            time.sleep(1.0)  # let it paint
            tool("import", "-window", "root", str(self.artifacts / f"uninstall-{what}.png"))
            tool("xdotool", "windowactivate", "--sync", str(window))
            tool("xdotool", "key", "--clearmodifiers", "Return", check=True)

        wizard = wait_for(lambda: visible_windows(title), 60, "the uninstaller's window")[0]
        press_return_in(wizard, "confirm")
        question = wait_for(lambda: [w for w in visible_windows(title) if w != wizard], 60,
                            "the question whether to delete the browsing data")[0]
        press_return_in(question, "question")
        wait_for(lambda: not self.install_dir.exists(), 60, "the uninstaller to remove the program folder")
        wait_for(lambda: visible_windows(title) == [wizard], 30, "the question to close")
        press_return_in(wizard, "done")
        wait_for(lambda: not visible_windows(title), 30, "the uninstaller's window to close")
        wait_for(lambda: self.wine.reg_values(UNINSTALL_KEY) is None, 20, "the uninstall entry to go")

    # Cases ------------------------------------------------------------------------------------

    def check_installed(self) -> None:
        if not self.start_menu_link.is_file():
            raise Failure(f"no Start-menu shortcut at {self.start_menu_link}")
        if self.desktop_link.exists():
            raise Failure("a silent install made the desktop shortcut, which is opt-in")
        entry = self.wine.reg_values(UNINSTALL_KEY)
        if entry is None:
            raise Failure(f"no uninstall entry {UNINSTALL_KEY}")
        got = {k: entry.get(k) for k in EXPECTED_ENTRY}
        if got != EXPECTED_ENTRY:
            raise Failure(f"uninstall entry {got}, expected {EXPECTED_ENTRY}")
        install_dir = self.wine.windows_path(self.install_dir).rstrip("\\")
        for name, expected in (("UninstallString", f'"{install_dir}\\uninstall.exe"'),
                               ("QuietUninstallString", f'"{install_dir}\\uninstall.exe" /S'),
                               ("DisplayIcon", f"{install_dir}\\icon.ico"),
                               ("InstallLocation", install_dir)):
            if entry.get(name, "").lower() != expected.lower():
                raise Failure(f"uninstall entry {name} = {entry.get(name)!r}, expected {expected!r}")
        size = int(entry.get("EstimatedSize", "0"), 16)
        files = sum((self.install_dir / n).stat().st_size for n in INSTALLED_FILES) // 1024
        if not files * 0.9 <= size <= files * 1.1 + 8:
            raise Failure(f"EstimatedSize {size} KiB, the installed files take {files} KiB")
        marker = subprocess.run([sys.executable, self.args.marker_tool, str(self.install_dir / "velorin.exe")],
                                capture_output=True, text=True, check=False)
        if marker.stdout.strip() != "NSS":
            raise Failure(f"the installed velorin.exe carries marker {marker.stdout.strip()!r} "
                          f"{marker.stderr.strip()}, expected NSS (bundle_type \"nsis\")")

    def check_program_outcome(self) -> None:
        """Without a runtime (as in every Wine prefix) the installed program shows the missing-
        runtime dialog and exits 101; run_runtime_dialog.py knows that outcome."""
        runner = Path(__file__).resolve().parent / "run_runtime_dialog.py"
        result = subprocess.run([sys.executable, str(runner), "--exe", str(self.install_dir / "velorin.exe"),
                                 "--case", "return", "--wine", self.args.wine,
                                 "--artifacts", str(self.artifacts / "installed-program")],
                                capture_output=True, text=True, timeout=180)
        if result.returncode != 0:
            raise Failure(f"the installed program did not reach its usual outcome:\n{result.stdout}{result.stderr}")

    def check_runtime_step(self, name: str, registration: tuple[str, str] | None, served: str | None,
                           bootstrapper_exit: int, expect_download: bool, expect_runs: list[str]) -> None:
        self.clean(registration)
        self.server.missing = served is None
        self.server.body = self.bootstrappers.get(served, b"")
        runs = self.install(bootstrapper_exit)
        asked = BOOTSTRAPPER_PATH in self.server.requests
        if asked != expect_download:
            raise Failure(f"{name}: the installer {'did' if asked else 'did not'} ask for the "
                          f"bootstrapper (requests: {self.server.requests})")
        if runs != expect_runs:
            raise Failure(f"{name}: the bootstrapper ran as {runs}, expected {expect_runs}")
        print(f"runtime step, {name}: ok")


def run(args) -> None:
    for installer in (Path(args.shipped_installer), Path(args.installer)):
        check_version_info(installer)
    test = InstallerTest(args)
    test.clean()
    # The prefix is shared with the other Wine tests: whatever happens, nothing of ours stays.
    try:
        run_cases(test)
    finally:
        test.clean()


def run_cases(test) -> None:

    # Install, check what was written, run the program, uninstall.
    runs = test.install()
    if runs != ["/silent /install"]:
        raise Failure(f"with no runtime registered the bootstrapper ran as {runs}, "
                      "expected once with /silent /install")
    test.check_installed()
    test.check_program_outcome()
    (test.data_dir / "EBWebView").mkdir(parents=True, exist_ok=True)
    (test.data_dir / "EBWebView" / "Cookies").write_text("kept")
    test.uninstall()
    for link in (test.start_menu_link, test.desktop_link):
        if link.exists():
            raise Failure(f"{link} is still there after the uninstall")
    if (test.data_dir / "EBWebView" / "Cookies").read_text() != "kept":
        raise Failure("the silent uninstall touched the browsing-data folder")
    print("install, program, uninstall: ok")

    # The runtime step, case by case: (name, registration, what the server offers (None: 404),
    # bootstrapper exit, bootstrapper asked for, bootstrapper runs expected). A failed download,
    # a download that fails the signature check, or a failed bootstrapper still completes the
    # install (checked by install()); under /S its message box stays silent.
    # Wine's WinVerifyTrust does not refuse a chain to an untrusted root, so a signature by an
    # authority Windows does not trust is Windows' own case and has none here.
    silent = ["/silent /install"]
    cases = [
        ("registered per machine", ("machine", "128.0.2739.42"), "signed", 0, False, []),
        ("registered per user", ("user", "128.0.2739.42"), "signed", 0, False, []),
        ("registered as 0.0.0.0", ("user", "0.0.0.0"), "signed", 0, True, silent),
        ("download fails", None, None, 0, True, []),
        ("bootstrapper fails", None, "signed", 1603, True, silent),
        ("bootstrapper unsigned", None, "unsigned", 0, True, []),
        ("bootstrapper changed after signing", None, "tampered", 0, True, []),
        ("bootstrapper signed by another publisher", None, "other publisher", 0, True, []),
    ]
    for case in cases:
        test.check_runtime_step(*case)
    test.uninstall()

    # The shipped installer itself (Microsoft's address and signer), with a runtime registered so
    # that its runtime step has nothing to do (it would need Microsoft's host otherwise); then its
    # uninstaller used interactively keeps the browsing data when the user just presses Return.
    test.installer = Path(test.args.shipped_installer).resolve()
    test.clean(("machine", "128.0.2739.42"))
    test.install()
    test.check_installed()
    (test.data_dir / "EBWebView").mkdir(parents=True, exist_ok=True)
    (test.data_dir / "EBWebView" / "Cookies").write_text("kept")
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_window_manager()
        test.uninstall_interactively()
    finally:
        wm.terminate()
        wm.wait(timeout=10)
    if (test.data_dir / "EBWebView" / "Cookies").read_text() != "kept":
        raise Failure("the interactive uninstall deleted the browsing data although the user kept the default")
    for link in (test.start_menu_link, test.desktop_link):
        if link.exists():
            raise Failure(f"{link} is still there after the interactive uninstall")
    print("shipped installer, interactive uninstall keeping the data: ok")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--shipped-installer", required=True,
                        help="the installer as shipped, for its version information")
    parser.add_argument("--bootstrapper", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--marker-tool", required=True)
    parser.add_argument("--signer", required=True,
                        help="the publisher whose signature the test build of the installer accepts")
    parser.add_argument("--osslsigncode", required=True)
    parser.add_argument("--openssl", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--wine", default=shutil.which("wine") or "wine")
    return run_main(run, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
