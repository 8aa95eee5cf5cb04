"""One HTTP exchange as the service's shell tests make it: the request's
bytes sent as they are on a connection of its own, from a source address of
the test's choosing when one is given, and the whole reply read until the
server closes the connection."""
import socket


def exchange(to, request, source=None):
    """The raw reply to request (bytes) sent to the address to, a (host,
    port) pair; from the address source (any port) when given."""
    if source is None:
        s = socket.create_connection(to, timeout=20)
    else:
        s = socket.socket(socket.AF_INET6 if ":" in source else socket.AF_INET)
        s.settimeout(20)
        s.bind((source, 0))
        s.connect(to)
    with s:
        s.sendall(request)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data
