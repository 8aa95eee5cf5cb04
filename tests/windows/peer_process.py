#!/usr/bin/env python3
"""Runs a Windows test program with its loopback peers in this process.

    peer_process.py --bound SECONDS -- command [arguments...]

Runs the command (the test program under Wine) with ZQ_TEST_PEER_PORT naming
a control port on 127.0.0.1, and passes its exit code on. The test program
then makes no peer threads of its own: for each peer it opens a control
connection here and orders one (tests/support/peer_process.h), which this
process serves on a port of its own with its own threads. Under 32-bit Wine
in qemu, threads of the test program that end beside running ones crash it,
and the C library's timed waits there never end; here, neither matters.

The control connection, one per peer, in lines:
  the test program: one order line, for a case peer followed by its chunks:
    case BOUND_MS STAYS_SILENT REQUEST_LENGTH RESETS COUNT
      and COUNT times: LENGTH, a newline and LENGTH bytes
    wait BOUND_MS BEHAVIOUR DURATION_MS   (silent, trickle, flood, late)
    drain BOUND_MS
  this process: port PORT
  the test program, while its call runs: taken TOTAL  (reply bytes it took)
  the test program, once its call has returned: end
  this process: ended CUT_OFF COUNT LENGTH, a newline and LENGTH bytes of
    the request received; COUNT is what the peer sent (drain: received);
    CUT_OFF 1 when the peer had to end the connection because the test
    program had not said end within BOUND_MS.

The peers behave as the test program's own threads do under the 64-bit
Wine (tests/windows/case_peer.cpp, tests/support/wait_peer.cpp) and wait at
most as long (tests/support/peer_waits.h). The test program as a whole is
bounded by --bound: past it, it is ended, and the row that was running is
named.
"""

import os
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

# tests/support/peer_waits.h
ACCEPT_WAIT = 10.0
REQUEST_WAIT = 5.0
PACE_WAIT = 5.0
SILENCE_WAIT = 20.0
SLICE = 0.02
# tests/support/wait_peer.cpp
TRICKLE_INTERVAL = 0.02
LATE_DELAY = 0.1
LATE_REPLY = b"*zq*00\n"
FLOOD_PIECE = 4096
HOLD_LIMIT = 30.0


def say(text):
    sys.stderr.write("peer_process.py: %s\n" % text)
    sys.stderr.flush()


def readable_within(sock, seconds):
    try:
        return bool(select.select([sock], [], [], max(seconds, 0))[0])
    except (OSError, ValueError):
        return True  # the next call says what happened


def writable_within(sock, seconds):
    try:
        return bool(select.select([], [sock], [], max(seconds, 0))[0])
    except (OSError, ValueError):
        return True


class Peer:
    """One peer: its listener, its behaviour on a thread, and its end."""

    def __init__(self, order, control_file):
        words = order.split()
        self.kind = words[0]
        self.bound = int(words[1]) / 1000.0
        if self.kind == "case":
            self.stays_silent = words[2] == "1"
            self.request_length = int(words[3])
            self.resets = words[4] == "1"
            self.chunks = []
            for _ in range(int(words[5])):
                length = int(control_file.readline())
                self.chunks.append(control_file.read(length))
        elif self.kind == "wait":
            self.behaviour = words[2]
            self.duration = int(words[3]) / 1000.0
        elif self.kind != "drain":
            raise ValueError("unknown order: " + order)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.taken = 0
        self.taken_changed = threading.Condition()
        self.count = 0
        self.request = b""
        self.cut_off = False
        self.started = time.monotonic()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    # What the test program says.
    def took(self, total):
        with self.taken_changed:
            self.taken = total
            self.taken_changed.notify_all()

    def end(self):
        if self.kind == "drain":
            # A drain ends when the client has closed its end: it counts.
            self.thread.join(max(self.bound - (time.monotonic() - self.started), 0))
        self.stop.set()
        with self.taken_changed:
            self.taken_changed.notify_all()
        self.thread.join()
        self.listener.close()

    def watch(self, ended):
        """Cuts the client off when it has not said end within the bound."""
        if ended.wait(self.bound):
            return
        self.cut_off = True
        say("a %s peer: the test program did not end its call within %.0f s; "
            "the peer ends the connection" % (self.kind, self.bound))
        self.stop.set()
        with self.taken_changed:
            self.taken_changed.notify_all()

    # The behaviours.
    def serve(self):
        client = self.accept()
        if client is None:
            return
        try:
            client.setblocking(False)
            getattr(self, "serve_" + self.kind)(client)
        finally:
            client.close()

    def accept(self):
        deadline = time.monotonic() + (ACCEPT_WAIT if self.kind == "case" else self.bound)
        while not readable_within(self.listener, SLICE):
            if self.stop.is_set() or time.monotonic() >= deadline:
                return None
        try:
            return self.listener.accept()[0]
        except OSError:
            return None

    def wait_readable(self, sock, deadline, stoppable=True):
        while True:
            if readable_within(sock, SLICE):
                return True
            if (stoppable and self.stop.is_set()) or time.monotonic() >= deadline:
                return False

    def send_all(self, sock, data):
        """Sends every byte, waiting while the client takes none, at most
        PACE_WAIT without progress."""
        done = 0
        deadline = time.monotonic() + PACE_WAIT
        while done < len(data):
            try:
                n = sock.send(data[done:])
            except BlockingIOError:
                n = None
            except OSError:
                return False
            if n:
                done += n
                deadline = time.monotonic() + PACE_WAIT
                continue
            while not writable_within(sock, SLICE):
                if self.stop.is_set() or time.monotonic() >= deadline:
                    return False
        return True

    def wait_until_taken(self, sent):
        deadline = time.monotonic() + PACE_WAIT
        with self.taken_changed:
            while not self.stop.is_set() and self.taken < sent:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self.taken_changed.wait(min(left, SLICE))

    def serve_case(self, client):
        # The request is read whole even once the client's call has
        # returned: its bytes are here, or the client's close ends the read.
        deadline = time.monotonic() + REQUEST_WAIT
        while len(self.request) < self.request_length and self.wait_readable(
                client, deadline, stoppable=False):
            try:
                piece = client.recv(1024)
            except OSError:
                break
            if not piece:
                break
            self.request += piece
        # Each chunk once the client has taken everything before it, so that
        # each reaches it as one receive; the last one apart from the end.
        for chunk in self.chunks:
            self.wait_until_taken(self.count)
            if not self.send_all(client, chunk):
                break
            self.count += len(chunk)
        else:
            self.wait_until_taken(self.count)
        if self.stays_silent:
            # Silent until the client gives up and closes its end.
            deadline = time.monotonic() + SILENCE_WAIT
            while self.wait_readable(client, deadline):
                try:
                    if not client.recv(1024):
                        break
                except OSError:
                    break
        if self.resets:
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    def serve_wait(self, client):
        until = time.monotonic() + self.duration
        hold = False
        if self.behaviour == "silent":
            hold = True
        elif self.behaviour == "trickle":
            while not self.stop.is_set() and time.monotonic() < until:
                try:
                    if client.send(b"x") != 1:
                        break
                except OSError:
                    break
                self.count += 1
                self.stop.wait(TRICKLE_INTERVAL)
        elif self.behaviour == "flood":
            piece = b"f" * FLOOD_PIECE
            while not self.stop.is_set() and time.monotonic() < until:
                try:
                    self.count += client.send(piece)
                except BlockingIOError:
                    writable_within(client, SLICE)
                except OSError:
                    break
        elif self.behaviour == "late":
            self.stop.wait(LATE_DELAY)
            try:
                self.count += client.send(LATE_REPLY)
            except OSError:
                pass
            hold = True
        if hold:
            self.stop.wait(HOLD_LIMIT)

    def serve_drain(self, client):
        while self.wait_readable(client, self.started + self.bound):
            try:
                piece = client.recv(65536)
            except OSError:
                break
            if not piece:
                break
            self.count += len(piece)


def serve_control(connection):
    """One control connection: one peer, from its order to its end."""
    with connection:
        control = connection.makefile("rb")
        peer = None
        ended = threading.Event()
        try:
            peer = Peer(control.readline().decode().strip(), control)
            threading.Thread(target=peer.watch, args=(ended,), daemon=True).start()
            connection.sendall(b"port %d\n" % peer.port)
            for line in control:
                words = line.split()
                if words and words[0] == b"taken":
                    peer.took(int(words[1]))
                elif words == [b"end"]:
                    break
            ended.set()
            peer.end()
            connection.sendall(b"ended %d %d %d\n" % (peer.cut_off, peer.count, len(peer.request))
                               + peer.request)
        except (OSError, ValueError, IndexError) as error:
            say("a peer's control connection: %s" % error)
        finally:
            ended.set()
            if peer is not None:
                peer.stop.set()


def serve_controls(listener):
    while True:
        try:
            connection = listener.accept()[0]
        except OSError:
            return
        threading.Thread(target=serve_control, args=(connection,), daemon=True).start()


def main():
    args = sys.argv[1:]
    if len(args) < 4 or args[0] != "--bound" or args[2] != "--":
        sys.exit(__doc__)
    bound = float(args[1])
    command = args[3:]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    threading.Thread(target=serve_controls, args=(listener,), daemon=True).start()

    environment = dict(os.environ, ZQ_TEST_PEER_PORT=str(listener.getsockname()[1]))
    started = time.monotonic()
    program = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                               start_new_session=True)
    running_row = [None]

    def pass_output_on():
        for line in program.stdout:
            sys.stdout.buffer.write(line)
            sys.stdout.flush()
            if line.startswith(b"[ RUN      ] "):
                running_row[0] = line[13:].decode(errors="replace").strip()
            elif line.startswith((b"[       OK ] ", b"[  FAILED  ] ", b"[  SKIPPED ] ")):
                running_row[0] = None

    reader = threading.Thread(target=pass_output_on, daemon=True)
    reader.start()
    try:
        status = program.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        say("the test program did not end within %.0f s%s; ending it" %
            (bound, "" if running_row[0] is None else
             ", in the row " + running_row[0]))
        os.killpg(program.pid, signal.SIGKILL)
        program.wait()
        status = 1
    reader.join(5)
    say("the test program took %.0f s" % (time.monotonic() - started))
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
