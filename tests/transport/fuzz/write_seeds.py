#!/usr/bin/env python3
"""Writes the transport fuzz target's seeds into the folder beside this
script (seeds/): one well-formed exchange per surface and variant. Byte 0 is
the surface and its flags, byte 1 the most bytes one read hands out (0: no
limit); see FuzzTransport.cpp."""
import os

HTTP, TUNNEL, SOCKS4, SOCKS5, CONNECT, SOCKS_SERVER = range(6)


def seed(surface, flags, chunk, body):
    if isinstance(body, str):
        body = body.encode("latin-1")
    return bytes([surface | flags << 3, chunk]) + body


def response(body, headers="Content-Type: application/octet-stream\r\n", status="200 OK", chunked=False):
    if chunked:
        parts = "".join(f"{len(p):x}\r\n{p}\r\n" for p in (body[:3], body[3:]) if p)
        return f"HTTP/1.1 {status}\r\n{headers}Transfer-Encoding: chunked\r\n\r\n{parts}0\r\n\r\n"
    return f"HTTP/1.1 {status}\r\n{headers}Content-Length: {len(body)}\r\n\r\n{body}"


SEEDS = {
    # HTTP responses: sized, chunked with extensions and trailers, up to the
    # close, a redirect, an error with a body; read every way.
    "http_sized": seed(HTTP, 0, 0, response("hello")),
    "http_chunked": seed(HTTP, 0, 3, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                         "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nExpires: 0\r\n\r\n"),
    "http_until_close": seed(HTTP, 1, 0, "HTTP/1.0 200 OK\r\nConnection: close\r\nSet-Cookie: a=1; b=2\r\n"
                             "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nthe body runs to the close"),
    "http_redirect": seed(HTTP, 2, 0, "HTTP/1.1 302 Found\r\nLocation: http://u:p@host.example:8080/dir/doc.php;x?q=1#f\r\n"
                          "Retry-After: 5\r\nContent-Length: 0\r\n\r\n"),
    "http_error_body": seed(HTTP, 3, 7, response("no such script", status="404 Not Found")),
    "http_head_only": seed(HTTP, 4, 0, "HTTP/1.1 100 Continue\r\n\r\n"),
    # The tunnel script's replies.
    "tunnel_test": seed(TUNNEL, 0, 0, response("OK:40123\n30\n")),
    "tunnel_data": seed(TUNNEL, 1, 5, response("OK:\x00\x1f\x00\x00\x06\x00\x00\x00\x00\x00payload", chunked=True)),
    "tunnel_status": seed(TUNNEL, 2, 0, response("OK:")),
    "tunnel_error": seed(TUNNEL, 3, 0, response("ER:Cannot connect to 10.0.0.1:1521")),
    # SOCKS4, SOCKS5 (no authentication, user and password, each address
    # type) and HTTP CONNECT replies, each followed by tunnelled bytes.
    "socks4": seed(SOCKS4, 0, 0, b"\x00\x5a\x00\x00\x00\x00\x00\x00tunnelled"),
    "socks5_ipv4": seed(SOCKS5, 0, 0, b"\x05\x00" + b"\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38" + b"tunnelled"),
    "socks5_auth_name": seed(SOCKS5, 3, 1, b"\x05\x02" + b"\x01\x00" + b"\x05\x00\x00\x03\x0cproxy.domain\x04\x38"),
    "socks5_ipv6": seed(SOCKS5, 0, 2, b"\x05\x00" + b"\x05\x00\x00\x04" + bytes(range(16)) + b"\x04\x38"),
    "socks5_refused": seed(SOCKS5, 0, 0, b"\x05\x00" + b"\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"),
    "http_connect": seed(CONNECT, 0, 0, "HTTP/1.1 200 Connection established\r\nProxy-Agent: fuzz\r\n\r\ntunnelled"),
    "http_connect_407": seed(CONNECT, 1, 4, "HTTP/1.0 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n"),
    # A client's requests to the SOCKS server half.
    "server_socks4": seed(SOCKS_SERVER, 0, 0, b"\x04\x01\x05\xf1\x0a\x01\x02\x03user\x00"),
    "server_socks5_name": seed(SOCKS_SERVER, 0, 0, b"\x05\x02\x02\x00" + b"\x05\x01\x00\x03\x09db.domain\x05\xf1"),
    "server_socks5_ipv6": seed(SOCKS_SERVER, 1, 3, b"\x05\x01\x00" + b"\x05\x01\x00\x04" + bytes(16) + b"\x05\xf1"),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
