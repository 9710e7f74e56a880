#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# What hostile requests cost the printer application: the server's resident
# memory (VmRSS, and its peak VmHWM, from /proc) before and after three
# requests of 208 MB of attributes sent at once, each in pieces, and the
# processor time one Get-Printer-Attributes with requested-attributes of 990
# times `all` takes, against one with a single `all`.
#   bench/request_floods.py <quorvex-printer-app> [megabytes]
# The program finds the qv7400 model below its printers root: a test build's
# tests/bin program is given a copy of models/qv7400 (QX_TEST_PRINTERS_DIR).
# Its server runs on a free loopback port
# with its state, socket, spool and log in a scratch folder, and is stopped
# with SIGTERM however this ends. Loopback only; every loop is bounded.
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PIECE = 64 * 1024


def attr(tag, name, value):
    name = name.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def operation_group(uri, op, extra=b""):
    head = struct.pack(">BBHI", 2, 0, op, 1) + b"\x01"
    head += attr(0x47, "attributes-charset", b"utf-8")
    head += attr(0x48, "attributes-natural-language", b"en")
    head += attr(0x45, "printer-uri", uri.encode())
    return head + extra


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def flood(port, uri, megabytes, results, index):
    """A Print-Job whose job attributes never end: text values of 32000
    bytes, each different (libcups keeps one copy of equal strings)."""
    body_head = operation_group(uri, 0x0002) + b"\x02"
    total = len(body_head) + megabytes * 1024 * 1024
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(30)
    request = (f"POST /ipp/print/qv HTTP/1.1\r\nHost: localhost:{port}\r\n"
               f"Content-Type: application/ipp\r\nContent-Length: {total}\r\n\r\n").encode()
    sent = 0
    answer = None
    try:
        sock.sendall(request + body_head)
        sent = len(body_head)
        for number in range(total // 32000 + 1):
            if sent >= total:
                break
            value = attr(0x41, f"flood-{number}", b"%031d" % number + b"x" * 32000)
            value = value[: total - sent]
            sock.sendall(value)
            sent += len(value)
            sock.setblocking(False)
            try:
                answer = sock.recv(4096)
            except BlockingIOError:
                pass
            sock.settimeout(30)
            if answer is not None:
                break
    except OSError as error:
        answer = repr(error).encode()
    finally:
        sock.close()
    results[index] = (sent, (answer or b"(none while it was sent)").split(b"\r\n")[0].decode(errors="replace"))


def get_attributes(port, uri, values):
    extra = b""
    for i, value in enumerate(values):
        extra += attr(0x44, "requested-attributes" if i == 0 else "", value.encode())
    body = operation_group(uri, 0x000B, extra) + b"\x03"
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(300)
    sock.sendall((f"POST /ipp/print/qv HTTP/1.1\r\nHost: localhost:{port}\r\nContent-Type: application/ipp\r\n"
                  f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body)
    # PAPPL keeps the connection open after its answer whatever the client
    # asks: the answer ends after its Content-Length.
    reply = b""
    length = None
    for _ in range(100000):
        data = sock.recv(65536)
        if not data:
            break
        reply += data
        head, ended, body = reply.partition(b"\r\n\r\n")
        if length is None and ended:
            fields = [line.split(b":", 1) for line in head.split(b"\r\n")[1:]]
            length = next((int(v) for k, v in fields if k.strip().lower() == b"content-length"), None)
        if length is not None and len(body) >= length:
            break
    sock.close()
    return reply


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: request_floods.py <quorvex-printer-app> [megabytes]")
    app = os.path.abspath(sys.argv[1])
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 208
    work = tempfile.mkdtemp(prefix="request_floods.")
    os.makedirs(f"{work}/spool")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    shutil.copytree(f"{source}/models/qv7400/inf", f"{work}/printers/qv7400/inf")
    env = dict(os.environ, SNAP_COMMON=work, TMPDIR=work, HOME=work, QX_TEST_PRINTERS_DIR=f"{work}/printers")
    port = 20000 + os.getpid() % 20000
    server = subprocess.Popen([app, "server", "-o", "server-options=no-tls", "-o", f"server-port={port}",
                               "-o", f"spool-directory={work}/spool", "-o", f"log-file={work}/log"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        os.makedirs(f"{work}/out", exist_ok=True)
        for _ in range(300):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        subprocess.run([app, "add", "-d", "qv", "-v", f"file://{work}/out", "-m", "qv7400"], env=env, check=True)
        uri = f"ipp://localhost:{port}/ipp/print/qv"
        before = status(server.pid)
        results = [None] * 3
        threads = [threading.Thread(target=flood, args=(port, uri, megabytes, results, i)) for i in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        time.sleep(1)
        after = status(server.pid)
        print(f"three {megabytes} MB requests of attributes at once:")
        for sent, answer in results:
            print(f"  sent {sent / 1048576:.1f} MB, answer: {answer}")
        print(f"  VmRSS {before['VmRSS']} -> {after['VmRSS']}, VmHWM {before['VmHWM']} -> {after['VmHWM']}")
        for name, values in (("one all", ["all"]), ("990 x all", ["all"] * 990)):
            start = cpu_seconds(server.pid)
            reply = get_attributes(port, uri, values)
            print(f"Get-Printer-Attributes, requested-attributes {name}: {cpu_seconds(server.pid) - start:.2f} s CPU, "
                  f"{len(reply)} bytes answered")
    finally:
        os.killpg(server.pid, signal.SIGTERM)
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
