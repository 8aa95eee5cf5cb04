#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The seeds are small, readable cases from which the fuzzer mutates: good
files and their near misses, and HTTP replies cut into chunks. Run it
again after changing a seed; it replaces the files it makes. The record
files need zq-make-record-file built (see MAKE_RECORD_FILE), the ranking
blocks zq-make-block (MAKE_BLOCK).
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The record files come from the tool's own writer; ZQ_MAKE_RECORD_FILE
# names zq-make-record-file when it is not in the build folder "build".
MAKE_RECORD_FILE = os.environ.get(
    "ZQ_MAKE_RECORD_FILE",
    os.path.join(HERE, "..", "build", "server", "zq-make-record-file"))
# The ranking blocks come from the project's block writer, which knows the
# layout; ZQ_MAKE_BLOCK names zq-make-block as above.
MAKE_BLOCK = os.environ.get(
    "ZQ_MAKE_BLOCK", os.path.join(HERE, "..", "build", "server", "zq-make-block"))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def command_lines():
    seeds = {
        "empty": b"",
        "all-three": b"-l -p8000 -hproxy.example",
        "upper-case": b"-H10.0.0.1 -P8080 -L",
        "port-in-next-token": b"-p  8080 -l",
        "negative-port": b"-p-12",
        "wrapping-port": b"-p4294967297",
        "high-byte-ends-host": b"-hpro\x82\xa0xy -l",
        "empty-host": b"-h -l",
        "long-host": b"-h" + b"x" * 300 + b" -p81",
        "quotes-and-words": b'"C:\\Program Files\\zq.exe" hello -l',
    }
    for name, data in seeds.items():
        write("command_line", name, data)


def identity(name, comment):
    return name.ljust(256, b"\0") + comment.ljust(256, b"\0")


def identities():
    seeds = {
        "empty": b"",
        "name-and-comment": identity(b"Taro", b"hello"),
        "japanese": identity(b"\x83\x5e\x83\x8d", b"\x82\xa0\x82\xa2"),
        "100-without-nul": b"a" * 100,
        "300-bytes": b"a" * 256 + b"b" * 44,
        "no-nul-anywhere": b"n" * 256 + b"c" * 256,
        "longer-than-512": identity(b"Jiro", b"c") + b"z" * 100,
    }
    for name, data in seeds.items():
        write("identity", name, data)


def record_file(values=(1000, 2000, 3000), time=(1998, 11, 2, 3, 14, 5, 9, 250),
                number=42, magic=0x31415926):
    """A record file as the game writes it, made by the tool's own writer
    (tools/record_file_maker.h) through zq-make-record-file."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "zq.sav")
        subprocess.run([MAKE_RECORD_FILE, "-o", path,
                        "-r", ",".join(str(v) for v in values),
                        "-n", str(number),
                        "-w", ",".join(str(w) for w in time),
                        "-m", hex(magic)], check=True)
        with open(path, "rb") as f:
            return f.read()


def record_files():
    good = record_file()
    seeds = {
        "good": good,
        "good-with-identity": good + b"Hanako".ljust(256, b"\0") + b"a comment\0",
        "identity-without-nul": good + b"N" * 256 + b"C" * 256,
        "month-16": record_file(time=(1998, 16, 2, 3, 14, 5, 9, 250)),
        "sum-zero": record_file(values=(0, 0, 0)),
        "sum-wraps-to-zero": record_file(values=(0xFFFFFFFF, 1, 0)),
        "843-bytes": good[:843],
        "magic-swapped": record_file(magic=0x26594131),
        "empty": b"",
    }
    for name, data in seeds.items():
        write("record_file", name, data)


PROXY, LARGE, HOST_NAME, RESET, SHORT_SENDS, PENDS = 1, 2, 4, 8, 16, 32


def chunks(mode, *parts):
    out = bytearray([mode])
    for part in parts:
        if part is None:  # a recv that would block
            out.append(0)
        elif 1 <= len(part) <= 254:
            out.append(len(part))
            out += part
        else:
            out.append(255)
            out += struct.pack("<H", len(part) - 1)
            out += part
    return bytes(out)


def http_replies():
    header = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
    seeds = {
        "direct-marker": chunks(0, b"*zq*00\n"),
        "direct-host-name": chunks(HOST_NAME | LARGE, b"*zq*00\n", b"more"),
        "direct-with-nul": chunks(LARGE, b"*zq*\x0000", b"tail"),
        "direct-1023-then-more": chunks(0, b"a" * 1023, b"b"),
        "direct-1024": chunks(0, b"a" * 1024),
        "direct-reset": chunks(RESET | SHORT_SENDS, b"partial"),
        "direct-would-block": chunks(PENDS, None, b"*zq*00\n", None, b"x"),
        "proxy-header-and-body": chunks(PROXY | LARGE, header, b"*zq*00\n"),
        "proxy-header-split": chunks(PROXY, header[:10], header[10:] + b"body"),
        "proxy-http-1-0": chunks(PROXY, b"HTTP/1.0 200 OK\r\n\r\nbody"),
        "proxy-404": chunks(PROXY | LARGE, b"HTTP/1.1 404 Not Found\r\n\r\nnope"),
        "proxy-bare-line-feeds": chunks(PROXY, b"HTTP/1.1 200 OK\n\nbody"),
        "proxy-ends-with-blank-line": chunks(PROXY, header),
        "proxy-long-body": chunks(PROXY | LARGE, header, b"x" * 9000, b"y" * 4000),
        "proxy-nul-in-header": chunks(PROXY, b"HTTP/1.1 200\0OK\r\n\r\nbody"),
    }
    for name, data in seeds.items():
        write("http_reply", name, data)


def service_block(form="raw", **fields):
    """A block of zq-make-block's defaults with the fields given (bytes), in
    its form raw (128 bytes) or query."""
    args = [MAKE_BLOCK, "--form", form]
    for field, value in fields.items():
        args += ["--" + field, value]
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout
    return out if form == "raw" else out.rstrip(b"\n")


def service_query(**fields):
    return service_block("query", **fields)


def service_inputs():
    registrations = {
        "good": service_query(),
        "good-block": service_block(),
        "lower-case": service_query().lower(),
        "short": service_query()[:-3],
        "month-15": service_query(stamp=b"98f031405090fa0002a"),
        "nec-name": service_query(name=b"\x87\x90z"),
        "control-comment": service_query(comment=b"a\x1bb"),
    }
    queries = {
        "list": b"record=1&page=2",
        "list-no-page": b"record=3",
        "deep": b"record=2&page=999999999",
        "find": b"name=%E3%83%86%E3%82%B9%E3%83%88",
        "find-plus": b"name=a+b",
        "find-bad": b"name=%G1",
    }
    texts = {
        "katakana": b"\x83\x65\x83\x58\x83\x67",
        "nec": b"\x87\x90\xed\x40",
        "markup": b"<script>&'\"",
        "lead-at-end": b"ab\x83",
        "controls": b"a\tb\x7f",
        "half-width": b"\xb1\xb2",
    }
    for kind, entries in (("registration", registrations), ("page_query", queries),
                          ("cp932_text", texts)):
        for name, data in entries.items():
            write(kind, name, data)


if __name__ == "__main__":
    command_lines()
    identities()
    record_files()
    http_replies()
    service_inputs()
