#!/usr/bin/env python3
"""Stands in for a service manager's notification socket: waits for READY=1.

    wait_ready.py SOCKET PID_FILE [SECONDS]

Binds a unix datagram socket at SOCKET (a path), creates SOCKET + ".bound" once it listens, then
waits for a datagram holding the line READY=1 and prints that datagram's STATUS. Exits 1 when the
process whose pid PID_FILE names (once that file exists) ends first, or after SECONDS (default
30) without READY=1.
"""
import os
import select
import socket
import sys
import time


def alive(pid_file):
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip() or 0)
    except (OSError, ValueError):
        return True  # not started yet
    if pid <= 0:
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    # A child that has ended but is not yet reaped still answers kill(0).
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, pid_file = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) == 4 else 30)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    open(path + ".bound", "w").close()
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([sock], [], [], 0.1)
            if ready:
                lines = sock.recv(4096).decode("utf-8", "replace").split("\n")
                if "READY=1" in lines:
                    for line in lines:
                        if line.startswith("STATUS="):
                            print(line[len("STATUS="):])
                    return 0
            elif not alive(pid_file):
                return 1
        return 1
    finally:
        sock.close()
        for name in (path, path + ".bound"):
            os.unlink(name)


if __name__ == "__main__":
    sys.exit(main())
