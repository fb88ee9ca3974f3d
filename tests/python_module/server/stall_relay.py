"""A relay between a client and the test server that falls silent at a
chosen point: it goes on reading both sides and passing the client's bytes
on, but passes nothing more of the server's, and never closes.

    stall_relay.py SERVER_PORT POINT

POINT names the client request whose reply is held back: "first" (the
request after the listener's ACCEPT), "protocol" (the first after the
native-encryption exchange), "phase2", "version" (the request after the
second logon phase), or "never" (stall only on the command "stall" on stdin,
after which every later reply is held back). The relay prints its port, then
serves one connection at a time; "ok" answers each command.
"""
import selectors
import socket
import sys
import threading

ANO_MAGIC = b"\xde\xad\xbe\xef"
DATA, ACCEPT = 6, 2
# Client requests of a logon in order, after the optional encryption exchange.
LOGON = ["protocol", "datatypes", "phase1", "phase2", "version"]


class Packets:
    """Splits a byte stream into TNS packets (two-byte lengths)."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        out = []
        while len(self.buf) >= 8:
            n = int.from_bytes(self.buf[:2], "big")
            if n < 8 or len(self.buf) < n:
                break
            out.append(self.buf[:n])
            self.buf = self.buf[n:]
        return out


def serve(client, server_port, point, stall_now):
    server = socket.create_connection(("127.0.0.1", server_port))
    sel = selectors.DefaultSelector()
    sel.register(client, selectors.EVENT_READ, "c")
    sel.register(server, selectors.EVENT_READ, "s")
    from_client, from_server = Packets(), Packets()
    requests = []  # names of the client's DATA packets so far
    silent = False
    try:
        while True:
            if stall_now.is_set():
                silent = True
            for key, _ in sel.select(0.05):
                data = key.fileobj.recv(65536)
                if not data:
                    return
                if key.data == "c":
                    for p in from_client.feed(data):
                        if p[4] == DATA and len(p) > 10:
                            if not requests and p[10:14] == ANO_MAGIC:
                                requests.append("ano")
                            else:
                                done = len([r for r in requests if r != "ano"])
                                requests.append(LOGON[done] if done < len(LOGON) else "call")
                            if requests[-1] == point or (point == "first" and len(requests) == 1):
                                silent = True
                        server.sendall(p)
                else:
                    for p in from_server.feed(data):
                        if not silent:
                            client.sendall(p)
    finally:
        sel.close()
        server.close()
        client.close()


def main():
    server_port, point = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    stall_now = threading.Event()

    def commands():
        for line in sys.stdin:
            if line.strip() == "stall":
                stall_now.set()
            elif line.strip() == "resume":
                stall_now.clear()
            print("ok", flush=True)

    threading.Thread(target=commands, daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, server_port, point, stall_now), daemon=True).start()


if __name__ == "__main__":
    main()
