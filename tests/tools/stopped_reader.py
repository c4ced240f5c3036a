#!/usr/bin/env python3
"""A reader of the test run's output that stops for a while costs no test its time.

Runs tools/ctest-follow (or the command given) on a small suite of quick tests, each with a
limit of 2 s, its output into a pipe of one page that nobody reads for 8 s, then reads it all.
Every test must pass, and what was shown must be the whole log. A ctest writing into that pipe
itself stops with it, and reports the tests that were running meanwhile as time-outs.

    stopped_reader.py COMMAND    (COMMAND FOLDER -- -j2 runs ctest in FOLDER)
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def main():
    tests = 300
    command = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="stopped-reader-")
    try:
        with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as suite:
            for i in range(tests):
                # Long names, as the suite's own: the progress lines fill every pipe on the way
                # (64 KB between ctest and a tee) long before the last test.
                name = f"quick_{i:03d}_{'x' * 200}"
                suite.write(f'add_test({name} "/bin/sh" "-c" "sleep 0.02")\n')
                suite.write(f"set_tests_properties({name} PROPERTIES TIMEOUT 2)\n")
        reader, writer = os.pipe()
        fcntl.fcntl(writer, F_SETPIPE_SZ, 4096)
        run = subprocess.Popen([command, folder, "--", "-j2"], stdout=writer,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        os.close(writer)
        time.sleep(8)  # the reader on hold, four times a test's limit
        shown = b""
        while chunk := os.read(reader, 65536):
            shown += chunk
        code = run.wait()
        with open(os.path.join(folder, "ctest.log"), "rb") as f:
            log = f.read()
        faults = []
        if code != 0:
            faults.append(f"ctest ended with {code}")
        if f"100% tests passed, 0 tests failed out of {tests}".encode() not in log:
            timeouts = [line for line in log.decode(errors="replace").splitlines()
                        if "Timeout" in line]
            faults.append("not every test passed:\n" + "\n".join(timeouts[:10]))
        if shown != log:
            faults.append(f"shown {len(shown)} bytes of the log's {len(log)}")
        if faults:
            print("\n".join(faults))
            print(log.decode(errors="replace")[-2000:])
            return 1
        print(f"{tests} tests passed with the reader on hold for 8 s; the whole log shown")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
