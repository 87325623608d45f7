"""The folder a Windows user gets (build/windows/dist, laid out by
tools/build-windows.sh): the program and the four DLLs it loads by name,
nothing else but their licence texts; the import table of each of them
names no DLL but Windows' own."""

import argparse
import os
import subprocess
import sys

# The DLLs every Windows installation has: Windows' own, and the C run-time
# that mingw programs use. No other DLL may be imported.
WINDOWS_OWN = {
    "advapi32.dll", "avrt.dll", "cfgmgr32.dll", "comdlg32.dll", "dwmapi.dll", "gdi32.dll",
    "hid.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "uxtheme.dll",
    "version.dll", "winmm.dll", "ws2_32.dll",
}
PROGRAMS = {"runtime.exe", "SDL2.dll", "OpenAL32.dll", "freetype.dll", "lua52.dll"}
# Whose licence texts must be there at the least: the four DLLs' libraries,
# zlib, the compiler's run-time linked into all of them, and the font
# embedded in the program.
LICENCES = {"sdl2", "openal", "freetype", "lua", "zlib", "compiler-runtime", "default-font"}


def imports(objdump, path):
    result = subprocess.run([objdump, "-p", path], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit(f"{objdump} cannot read {path}: {result.stderr.strip()}")
    return [line.split(":", 1)[1].strip() for line in result.stdout.splitlines()
            if line.strip().startswith("DLL Name:")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--objdump", required=True)
    options = parser.parse_args()
    if not os.path.isdir(options.dist):
        sys.exit(f"no folder {options.dist}: tools/build-windows.sh lays it out")
    failures = []
    entries = set(os.listdir(options.dist))
    if entries != PROGRAMS | {"licences"}:
        failures.append(f"the folder holds {sorted(entries)}, not {sorted(PROGRAMS)} and licences")
    for name in sorted(PROGRAMS & entries):
        names = imports(options.objdump, os.path.join(options.dist, name))
        if not any(n.lower() == "kernel32.dll" for n in names):
            failures.append(f"{name}: no import table read ({names})")
        others = [n for n in names if n.lower() not in WINDOWS_OWN]
        if others:
            failures.append(f"{name} imports {', '.join(others)}, which Windows does not have")
    licences = os.path.join(options.dist, "licences")
    present = set(os.listdir(licences)) if os.path.isdir(licences) else set()
    if not LICENCES <= present:
        failures.append(f"no licence texts of {', '.join(sorted(LICENCES - present))}")
    for library in sorted(present):
        folder = os.path.join(licences, library)
        if not os.path.isdir(folder) or not any(
                os.path.getsize(os.path.join(folder, f)) > 0 for f in os.listdir(folder)):
            failures.append(f"licences/{library} holds no text")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print(f"PASS {len(PROGRAMS)} programs import only Windows' own DLLs; "
          f"licence texts of {len(present)} libraries")


if __name__ == "__main__":
    main()
