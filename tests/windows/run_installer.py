#!/usr/bin/env python3
"""The Windows installer under Wine: a silent install into the project's Wine prefix, what it
writes, the installed program's usual outcome, an uninstall refused while the program runs, the
WebView2 Runtime step, and a silent uninstall.

    run_installer.py --installer <test build of the installer> --shipped-installer <the real one>
                     --shipped-signature-check <the real one's verify_signature.exe>
                     --bootstrapper <stand-in .exe>
                     --port <loopback port the installer was built for> --marker-tool <script>
                     --signer <publisher the test build accepts> --osslsigncode <path>
                     --openssl <path> --artifacts <dir> [--wine wine]

The installer under test is a build of the shipped script whose bootstrapper address names
http://127.0.0.1:<port>/ and whose signature check accepts the test's signer; a loopback server
here stands in for Microsoft's host and serves the stand-in bootstrapper (bootstrapper_standin.c),
which records the arguments it was run with. The stand-in is signed for each run by a throwaway
authority made here, and served unsigned, changed after signing, or signed by another publisher
to show that the installer runs none of those. The signature check the shipped installer carries
(Microsoft's name compiled in) is run on its own on the stand-in signed in that name and not.

Then both installers as a user meets them, with openbox as window manager and real key presses
(XTEST): the test build installed interactively with the desktop shortcut ticked and the download
failing (its message box, then the finish page starting the program), and its uninstaller told to
delete the browsing data; the shipped installer installed silently and its uninstaller keeping the
browsing data by default. Screenshots of every step are kept in the artifacts folder.

Runs inside an X server (ctest starts it through xvfb-run): the installed program shows its
missing-runtime dialog, which run_runtime_dialog.py dismisses.
"""

from __future__ import annotations

import argparse
import contextlib
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_x_session import (Failure, run_main, stop_wine_server, tool, visible_windows,  # noqa: E402
                            wait_for_window_manager)

APP_ID = "com.marrowby.velorin"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "machine": rf"HKLM\SOFTWARE\WOW6432Node\{RUNTIME_CLIENT}",
    "user": rf"HKCU\Software\{RUNTIME_CLIENT}",
}
BOOTSTRAPPER_PATH = "/MicrosoftEdgeWebview2Setup.exe"
REGISTERED = "128.0.2739.42"  # a runtime version as an installed runtime registers it
INSTALLED_FILES = ("velorin.exe", "WebView2Loader.dll", "icon.ico", "uninstall.exe")
EXPECTED_ENTRY = {
    "DisplayName": "Velorin",
    "DisplayVersion": "1.0.0",
    "Publisher": "marrowby",
    "NoModify": "0x1",
    "NoRepair": "0x1",
}


class Bootstrapper(http.server.ThreadingHTTPServer):
    """Serves `body` as the bootstrapper, and records every request. Told to fail, it answers
    "404" or, for "no answer", closes the connection without a word, as a host out of reach."""

    def __init__(self, port: int):
        self.body = b""
        self.failure: str | None = None
        self.requests: list[str] = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(handler):  # noqa: N805 - the server is `self` here
                self.requests.append(handler.path)
                if self.failure == "no answer":
                    handler.close_connection = True
                    return
                if self.failure or handler.path != BOOTSTRAPPER_PATH:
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
        self.check_log = artifacts / "signature-checks.txt"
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
    "FileDescription": "Velorin Setup",
    "FileVersion": "1.0.0",
    "ProductVersion": "1.0.0",
    "LegalCopyright": "Copyright (c) 2026 marrowby. All rights reserved.",
}


def check_version_info(installer: Path) -> None:
    """The installer's own version resource: its fixed part (VS_FIXEDFILEINFO: signature, structure
    version, then file and product version 1.0.0.0 as two 32-bit halves each) and each key of its
    string table with its value (UTF-16, NUL-terminated, padded to 32 bits)."""
    data = installer.read_bytes()
    version = re.escape(struct.pack("<II", 1 << 16 | 0, 0 << 16 | 0))  # 1.0 | 0.0
    if not re.search(re.escape(struct.pack("<I", 0xFEEF04BD)) + b"(?s:.{4})" + version + version, data):
        raise Failure(f"{installer.name}: no fixed version information 1.0.0.0")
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


def program_processes() -> list[int]:
    """The processes of velorin.exe: Wine gives a Windows program's path as its command line."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            args = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if any(re.split(rb"[\\/]", arg)[-1].lower() == b"velorin.exe" for arg in args if arg):
            found.append(int(entry.name))
    return found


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
        self.signing = signing = Signing(args.openssl, args.osslsigncode, self.artifacts / "signing")
        self.unsigned = unsigned = Path(args.bootstrapper)
        signed = signing.sign(unsigned, signing.signer(args.signer))
        # What the loopback server offers as the bootstrapper, by name.
        self.bootstrappers = {
            "signed": signed,
            "unsigned": unsigned.read_bytes(),
            "tampered": tampered(signed),
            "other publisher": signing.sign(unsigned, signing.signer("Someone Else Ltd")),
            "empty": b"",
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
        """Runs the installer with /S and answers the bootstrapper runs it caused; the signature
        checks it caused (exit codes; the test build's check records them) are left in
        `self.checks`."""
        self.server.requests.clear()
        self.wine.bootstrapper_log.unlink(missing_ok=True)
        self.wine.check_log.unlink(missing_ok=True)
        result = self.wine.run(str(self.installer), "/S", check=False, extra_env={
            "VELORIN_TEST_BOOTSTRAPPER_LOG": self.wine.windows_path(self.wine.bootstrapper_log),
            "VELORIN_TEST_BOOTSTRAPPER_EXIT": str(bootstrapper_exit),
            "VELORIN_TEST_SIGNATURE_CHECK_LOG": self.wine.windows_path(self.wine.check_log)})
        checks = self.wine.check_log
        self.checks = [int(line.split()[1]) for line in checks.read_text().splitlines()] if checks.exists() else []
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

    def start_unattended(self, exe: Path) -> subprocess.Popen:
        """Starts a Wine program that waits for the user; nothing may wait on its output (an
        installer or uninstaller hands over to other processes that keep the pipes)."""
        return subprocess.Popen([self.wine.wine, str(exe)], env=self.wine.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_program(self) -> subprocess.Popen:
        """The installed program, left running: its missing-runtime dialog waits for the user."""
        program = self.start_unattended(self.install_dir / "velorin.exe")
        wait_for(lambda: visible_windows("Error"), 60, "the program's missing-runtime dialog")
        return program

    def press(self, window: int, shot: str, *keys: str) -> None:
        """A screenshot of the screen as `window` shows it, named `shot`, then `keys` pressed in it
        (never in another window: it fails when `window` cannot be given the focus)."""
        time.sleep(1.0)  # let it paint
        tool("import", "-window", "root", str(self.artifacts / f"{shot}.png"))
        if tool("xdotool", "windowactivate", "--sync", str(window)).returncode != 0:
            raise Failure(f"the window for {shot!r} went away before it was answered")
        tool("xdotool", "key", "--clearmodifiers", *keys, check=True)

    def install_interactively(self) -> None:
        """The installer as a user meets it, with no runtime registered and the download failing:
        on the components page the user ticks the desktop shortcut (Down to its line, Space) and
        presses Return (Install); the message box saying that the runtime could not be downloaded
        is answered with Return; the finish page's Return (Finish, with "Run Velorin" ticked as it
        comes) starts the installed program, which shows its missing-runtime dialog as after any
        start here. Needs the window manager running."""
        title = "Velorin Setup ?"  # a pattern: NSIS ends its captions with a space
        if visible_windows(title):
            raise Failure(f"a window titled {title!r} is already on screen")
        self.server.requests.clear()
        self.start_unattended(self.installer)
        wizard = wait_for(lambda: visible_windows(title), 60, "the installer's window")[0]
        self.press(wizard, "install-components", "Down", "space")
        self.press(wizard, "install-components-ticked", "Return")
        message = wait_for(lambda: [w for w in visible_windows(title) if w != wizard], 60,
                           "the message box saying that the runtime could not be downloaded")[0]
        if BOOTSTRAPPER_PATH not in self.server.requests:
            raise Failure(f"a message box came before any download was tried: {self.server.requests}")
        self.press(message, "install-download-failed", "Return")
        wait_for(lambda: visible_windows(title) == [wizard], 30, "the message box to close")
        # The installation goes on to the finish page. Return does nothing on the page before it,
        # whose default button is disabled while files are written, so it is pressed until the
        # installer closes.
        for _ in range(10):
            if wizard not in visible_windows(title):
                break
            try:
                self.press(wizard, "install-finish", "Return")
            except Failure:
                break  # it closed between the look and the key press
            with contextlib.suppress(Failure):
                wait_for(lambda: not visible_windows(title), 5, "")
                break
        wait_for(lambda: not visible_windows(title), 10, "the installer's finish page to close on Return")
        dialog = wait_for(lambda: visible_windows("Error"), 60,
                          "the started program's missing-runtime dialog")[0]
        self.press(dialog, "install-program-started", "Return")
        # Gone, not just its dialog: a running program would keep its file from the uninstaller.
        wait_for(lambda: not program_processes(), 30, "the started program to end")

    def uninstall_interactively(self, delete_data: bool, running: subprocess.Popen | None = None) -> None:
        """The uninstaller as a user meets it: its confirmation page, answered with Return (the
        Uninstall button), then the question whether to delete the browsing data, answered with
        Return (its default, which must be No) or with Y (Yes), then Close. When the program is
        `running` (its missing-runtime dialog open), the uninstaller first asks the user to close
        it: the user does (Return in the program's dialog), then chooses Retry (R). Needs the
        window manager running."""
        title = "Velorin Uninstall ?"
        if visible_windows(title):
            raise Failure(f"a window titled {title!r} is already on screen")
        self.start_unattended(self.install_dir / "uninstall.exe")
        wizard = wait_for(lambda: visible_windows(title), 60, "the uninstaller's window")[0]
        self.press(wizard, "uninstall-confirm", "Return")
        asked = [wizard]
        if running:
            close_it = wait_for(lambda: [w for w in visible_windows(title) if w != wizard], 60,
                                "the request to close the running program")[0]
            asked.append(close_it)
            if not (self.install_dir / "velorin.exe").exists():
                raise Failure("the program's file went although the program runs")
            dialog = wait_for(lambda: visible_windows("Error"), 10, "the running program's dialog")[0]
            self.press(dialog, "uninstall-while-running", "Return")
            running.wait(timeout=30)
            self.press(close_it, "uninstall-retry", "r")
            wait_for(lambda: close_it not in visible_windows(title), 30, "the request to close")
        question = wait_for(lambda: [w for w in visible_windows(title) if w not in asked], 60,
                            "the question whether to delete the browsing data")[0]
        answer = "delete" if delete_data else "keep"
        self.press(question, f"uninstall-question-{answer}", "y" if delete_data else "Return")
        wait_for(lambda: not self.install_dir.exists(), 60, "the uninstaller to remove the program folder")
        wait_for(lambda: visible_windows(title) == [wizard], 30, "the question to close")
        self.press(wizard, f"uninstall-done-{answer}", "Return")
        wait_for(lambda: not visible_windows(title), 30, "the uninstaller's window to close")
        wait_for(lambda: self.wine.reg_values(UNINSTALL_KEY) is None, 20, "the uninstall entry to go")

    # Cases ------------------------------------------------------------------------------------

    def check_shortcut(self, link: Path) -> None:
        """A shortcut to the installed program: its link target names velorin.exe in the install
        folder (the shell link's target path, in the code page or in UTF-16, as Windows wrote it)."""
        if not link.is_file():
            raise Failure(f"no shortcut at {link}")
        target = (self.wine.windows_path(self.install_dir).rstrip("\\") + "\\velorin.exe").lower()
        data = link.read_bytes().lower()
        if target.encode("latin-1") not in data and target.encode("utf-16-le") not in data:
            raise Failure(f"the shortcut {link.name} does not lead to {target}")

    def check_installed(self, desktop_link: bool = False) -> None:
        self.check_shortcut(self.start_menu_link)
        if desktop_link:
            self.check_shortcut(self.desktop_link)
        elif self.desktop_link.exists():
            raise Failure("a desktop shortcut was made although it was not ticked")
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

    def check_shipped_signature_check(self) -> None:
        """The check the shipped installer runs on the download, with the publisher compiled into
        it (Microsoft's), on the stand-in signed or not: (case, file, exit code; 0 runs it). Wine
        does not ask whether the authority is trusted, so a throwaway certificate in Microsoft's
        name passes here: what this shows is the name the shipped check wants."""
        in_microsofts_name = self.signing.sign(self.unsigned, self.signing.signer("Microsoft Corporation"))
        cases = [
            ("signed in Microsoft's name", in_microsofts_name, 0),
            ("signed by the test's signer", self.bootstrappers["signed"], 2),
            ("changed after signing", tampered(in_microsofts_name), 1),
            ("unsigned", self.bootstrappers["unsigned"], 1),
        ]
        check = self.args.shipped_signature_check
        for name, body, expected in cases:
            download = self.artifacts / "download.exe"
            download.write_bytes(body)
            result = self.wine.run(check, self.wine.windows_path(download), check=False)
            if result.returncode != expected:
                raise Failure(f"the shipped signature check, {name}: exit {result.returncode}, expected "
                              f"{expected}: {result.stderr.strip()}")
        print("the shipped signature check: ok")

    def check_uninstall_while_running(self) -> None:
        """The program runs (its missing-runtime dialog waits for the user), so Windows keeps its
        file: the silent uninstaller (run in place, `_?=`, to give its exit code) gives up with 2
        and removes nothing, not even the entry through which the user would try again."""
        program = self.start_program()
        try:
            result = self.wine.run(str(self.install_dir / "uninstall.exe"), "/S",
                                   "_?=" + self.wine.windows_path(self.install_dir), check=False)
            if result.returncode != 2:
                raise Failure(f"uninstalling while the program runs exited {result.returncode}, expected 2")
            self.check_installed()
            for name in INSTALLED_FILES:
                if not (self.install_dir / name).is_file():
                    raise Failure(f"uninstalling while the program runs removed {name}")
        finally:
            stop_wine_server()  # ends the program with every Wine process of the prefix
            program.wait(timeout=30)
        print("uninstall while the program runs: nothing removed, exit 2: ok")

    def check_uninstalled(self) -> None:
        """Nothing the installer wrote is left (the folder and the entry are waited for by the
        uninstall steps)."""
        for link in (self.start_menu_link, self.desktop_link):
            if link.exists():
                raise Failure(f"{link} is still there after the uninstall")

    def make_browsing_data(self) -> None:
        (self.data_dir / "EBWebView").mkdir(parents=True, exist_ok=True)
        (self.data_dir / "EBWebView" / "Cookies").write_text("kept")

    def check_browsing_data_kept(self, by: str) -> None:
        cookies = self.data_dir / "EBWebView" / "Cookies"
        if not cookies.is_file() or cookies.read_text() != "kept":
            raise Failure(f"the browsing data was touched by {by}")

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

    def check_runtime_step(self, name: str, registration: tuple[str, str] | None, served: str,
                           bootstrapper_exit: int, expect_download: bool, expect_checks: list[int],
                           expect_runs: list[str]) -> None:
        self.clean(registration)
        self.server.failure = served if served not in self.bootstrappers else None
        self.server.body = self.bootstrappers.get(served, b"")
        runs = self.install(bootstrapper_exit)
        asked = BOOTSTRAPPER_PATH in self.server.requests
        if asked != expect_download:
            raise Failure(f"{name}: the installer {'did' if asked else 'did not'} ask for the "
                          f"bootstrapper (requests: {self.server.requests})")
        if self.checks != expect_checks:
            raise Failure(f"{name}: signature checks ended {self.checks}, expected {expect_checks}")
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
    test.check_shipped_signature_check()

    # Install, check what was written, run the program, uninstall.
    runs = test.install()
    if runs != ["/silent /install"] or test.checks != [0]:
        raise Failure(f"with no runtime registered the bootstrapper ran as {runs} after the checks "
                      f"{test.checks}, expected once with /silent /install after one trusting check")
    test.check_installed()
    test.check_program_outcome()
    test.check_uninstall_while_running()
    test.make_browsing_data()
    test.uninstall()
    test.check_uninstalled()
    test.check_browsing_data_kept("the silent uninstall")
    print("install, program, uninstall: ok")

    # The runtime step, case by case: (name, registration, what the server offers (a bootstrapper
    # by name, or a failure: "404", "no answer"), bootstrapper exit, bootstrapper asked for, exit
    # codes of the signature checks (0 trusted, 1 not trusted, 2 another publisher), bootstrapper
    # runs). A failed download, a download that fails the signature check, or a failed
    # bootstrapper still completes the install (checked by install()); under /S its message box
    # stays silent. An empty download is a failed one and is not checked; Wine's download call
    # keeps a 404's error page as the file, which the check then refuses. Wine's WinVerifyTrust
    # does not refuse a chain to an untrusted root, so a signature by an authority Windows does not
    # trust is Windows' own case and has none here.
    silent = ["/silent /install"]
    cases = [
        ("registered per machine", ("machine", REGISTERED), "signed", 0, False, [], []),
        ("registered per user", ("user", REGISTERED), "signed", 0, False, [], []),
        ("registered as 0.0.0.0", ("user", "0.0.0.0"), "signed", 0, True, [0], silent),
        ("download fails (404)", None, "404", 0, True, [1], []),
        ("download fails (no answer)", None, "no answer", 0, True, [], []),
        ("download is empty", None, "empty", 0, True, [], []),
        ("bootstrapper fails", None, "signed", 1603, True, [0], silent),
        ("bootstrapper unsigned", None, "unsigned", 0, True, [1], []),
        ("bootstrapper changed after signing", None, "tampered", 0, True, [1], []),
        ("bootstrapper signed by another publisher", None, "other publisher", 0, True, [2], []),
    ]
    for case in cases:
        test.check_runtime_step(*case)
    test.uninstall()

    with window_manager():
        # The test build as a user installs it: desktop shortcut ticked, the download failing.
        test.clean()
        test.server.failure = "no answer"
        test.install_interactively()
        test.check_installed(desktop_link=True)
        test.make_browsing_data()
        test.uninstall_interactively(delete_data=True)
        test.check_uninstalled()
        if test.data_dir.exists():
            raise Failure("the browsing data is still there although the user chose to delete it")
        print("interactive install with a desktop shortcut, uninstall deleting the data: ok")

        # The shipped installer itself (Microsoft's address and signer), with a runtime registered
        # so that its runtime step has nothing to do (it would need Microsoft's host otherwise);
        # then its uninstaller used interactively keeps the browsing data when the user just
        # presses Return.
        test.installer = Path(test.args.shipped_installer).resolve()
        test.clean(("machine", REGISTERED))
        test.install()
        test.check_installed()
        test.make_browsing_data()
        # The user starts the program and forgets it, then uninstalls.
        program = test.start_program()
        try:
            test.uninstall_interactively(delete_data=False, running=program)
        finally:
            if program.poll() is None:
                program.kill()
        test.check_uninstalled()
        test.check_browsing_data_kept("the interactive uninstall, although the user kept the default")
        print("shipped installer, interactive uninstall asking to close the program, keeping the data: ok")


@contextlib.contextmanager
def window_manager():
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_window_manager()
        yield
    finally:
        wm.terminate()
        wm.wait(timeout=10)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--shipped-installer", required=True, help="the installer as shipped")
    parser.add_argument("--shipped-signature-check", required=True,
                        help="the signature check the shipped installer carries (verify_signature.exe)")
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
