"""A misbehaving Oracle Net peer for the hostile-server suite.

Run as its own process (the module holds the interpreter lock while it
waits on the network, so a peer in the test's own process could not
answer). Two roles:

  relay <upstream port> <fault as JSON>
      forwards the conversation between a client and the test server and
      spoils one reply of it, chosen by the request it answers;
  redirect
      answers every CONNECT with a REDIRECT to itself.

With HOSTILE_DUMP=<file> in the environment every packet is also written
to that file in hex, with its direction and the kind of request it belongs
to (how the byte patterns of the suite's faults were found).

The first line on stdout is the port the peer listens on; every later line
is an event: "fault <kind>" when the fault was applied, "client-closed
<bytes>" when the client closed its side, with the bytes it sent after the
fault.

A fault (JSON object):
  when     the request the spoiled reply answers: a kind (see request_kind)
           or {"contains": "<latin-1 text>"}, a text in the request
  nth      which such request (1: the first; default 1); "replace" and
           "alter" apply to the first reply packet from that request on
           that holds their bytes
  action   "replace": in the reply, the first occurrence of bytes "old"
                      (hex) becomes "new" (hex), the packet's length mended
                      (kept as it was with "raw": true)
           "alter":   in the reply, the byte "offset" bytes from the start of
                      the first occurrence of "at" (hex), a hex digit in
                      text, becomes another hex digit
           "close":   forward "after" bytes of the reply (default 0), then
                      close both connections
           "stall":   forward "after" bytes of the reply (default 0), then
                      forward nothing more, keeping both connections open
Lengths in TNS headers are 2 bytes (the client asks for version 314).
"""
import json
import os
import socket
import sys
import threading

TNS_CONNECT, TNS_DATA = 1, 6

# TTC function codes a client request may carry.
FUNCTIONS = {0x62: "describe", 0x76: "auth1", 0x73: "auth2", 0x3B: "version", 0x5E: "execute", 0x05: "fetch",
             0x0E: "commit", 0x0F: "rollback", 0x60: "lob", 0x09: "logoff", 0x08: "close"}


_dump = open(os.environ["HOSTILE_DUMP"], "a") if os.environ.get("HOSTILE_DUMP") else None


def dump(direction, kind, packet):
    if _dump:
        _dump.write(f"{direction} {kind} {packet.hex(' ')}\n")
        _dump.flush()


def emit(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def read_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_packet(sock):
    head = read_exact(sock, 8)
    if head is None:
        return None
    length = int.from_bytes(head[:2], "big")
    rest = read_exact(sock, max(length - 8, 0))
    if rest is None:
        return None
    return head + rest


def skip_var_int(payload, pos):
    return pos + 1 + (payload[pos] & 0x7F)


def request_kind(packet):
    """What a client packet asks for: connect, ano, protocol, datatypes, a
    function name (FUNCTIONS) or "other"."""
    if packet[4] == TNS_CONNECT:
        return "connect"
    if packet[4] != TNS_DATA or len(packet) <= 10:
        return "other"
    p = packet[10:]
    if p[:4] == b"\xde\xad\xbe\xef":
        return "ano"
    if p[0] in (1, 2):
        return "protocol" if p[0] == 1 else "datatypes"
    pos = 0
    # Piggy-backed cursor closes: 17 105 seq 1, a count, the cursor ids.
    while pos + 4 < len(p) and p[pos] == 17 and p[pos + 1] == 105:
        pos += 4
        count = int.from_bytes(p[pos + 1:pos + 1 + (p[pos] & 0x7F)], "big")
        pos = skip_var_int(p, pos)
        for _ in range(count):
            pos = skip_var_int(p, pos)
    if pos + 1 < len(p) and p[pos] == 3:
        return FUNCTIONS.get(p[pos + 1], "other")
    return "other"


def matches(when, kind, packet):
    if isinstance(when, dict):
        return when["contains"].encode("latin-1") in packet
    return when == kind


class Relay:
    def __init__(self, upstream, fault):
        self.upstream = upstream
        self.fault = fault
        self.lock = threading.Lock()

    def serve(self, client):
        server = socket.create_connection(("127.0.0.1", self.upstream))
        state = {"armed": False, "applied": False, "seen": 0, "after": 0, "replying": True,
                 "stalled": False}
        threading.Thread(target=self.client_to_server, args=(client, server, state), daemon=True).start()
        self.server_to_client(client, server, state)

    def client_to_server(self, client, server, state):
        while True:
            try:
                packet = read_packet(client)
            except OSError:
                packet = None
            if packet is None:
                emit(f"client-closed {state['after']}")
                if not state["stalled"]:
                    close_quietly(server)
                return
            dump("C", request_kind(packet), packet)
            with self.lock:
                if state["applied"]:
                    state["after"] += len(packet)
                if state["replying"]:  # a new request begins
                    state["replying"] = False
                    state["kind"] = kind = request_kind(packet)
                    if not state["applied"] and matches(self.fault["when"], kind, packet):
                        state["seen"] += 1
                        state["armed"] = state["seen"] >= self.fault.get("nth", 1)
                    elif not state["applied"] and self.fault["action"] not in ("replace", "alter"):
                        state["armed"] = False
            try:
                server.sendall(packet)
            except OSError:
                return

    def server_to_client(self, client, server, state):
        while True:
            try:
                packet = read_packet(server)
            except OSError:
                packet = None
            if packet is None:
                if not state["stalled"]:
                    close_quietly(client)
                return
            dump("S", state.get("kind", "connect"), packet)
            with self.lock:
                state["replying"] = True
                armed = state["armed"]
            if armed:
                packet = self.apply(client, server, packet, state)
                if packet is None:
                    return
            try:
                client.sendall(packet)
            except OSError:
                return

    def apply(self, client, server, packet, state):
        action = self.fault["action"]
        if action == "replace":
            old, new = bytes.fromhex(self.fault["old"]), bytes.fromhex(self.fault["new"])
            at = packet.find(old)
            if at < 0:
                return packet  # later packets of the same reply may hold it
            packet = packet[:at] + new + packet[at + len(old):]
            if not self.fault.get("raw"):
                packet = len(packet).to_bytes(2, "big") + packet[2:]
            self.done(state, "replace")
            return packet
        if action == "alter":
            at = packet.find(bytes.fromhex(self.fault["at"]))
            if at < 0:
                return packet
            pos = at + self.fault["offset"]
            digit = b"1" if packet[pos:pos + 1] == b"0" else b"0"
            self.done(state, "alter")
            return packet[:pos] + digit + packet[pos + 1:]
        after = self.fault.get("after", 0)
        client.sendall(packet[:after])
        self.done(state, action)
        if action == "close":
            close_quietly(client)
            close_quietly(server)
        else:
            state["stalled"] = True
        return None

    def done(self, state, action):
        with self.lock:
            state["armed"] = False
            state["applied"] = True
        emit(f"fault {action}")


def close_quietly(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def redirect_to(port):
    data = f"(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT={port}))".encode()
    body = len(data).to_bytes(2, "big") + data
    return (len(body) + 8).to_bytes(2, "big") + b"\0\0\x05\0\0\0" + body


def serve_redirects(client, port):
    packet = read_packet(client)
    if packet is not None and packet[4] == TNS_CONNECT:
        inline = int.from_bytes(packet[24:26], "big")
        if inline and len(packet) <= 58:  # connect data in a DATA packet of its own
            read_packet(client)
        client.sendall(redirect_to(port))
        emit("redirected")
    close_quietly(client)


def main():
    role = sys.argv[1]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    emit(str(port))
    if role == "relay":
        relay = Relay(int(sys.argv[2]), json.loads(sys.argv[3]))
        handler = relay.serve
    else:
        def handler(c):
            serve_redirects(c, port)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=handler, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
