#!/usr/bin/python3
"""An HTTP/2 server over TLS whose answers have a head as large as asked, for tests.

  h2_head_server.py PORT CERT_FILE KEY_FILE HEAD_BYTES

Serves 127.0.0.1:PORT until killed. Every request gets status 200, a body of "ok" and filler
fields of 1,000-byte values until the head's fields reach HEAD_BYTES (counted as HTTP/1.1 lines).
Uses Debian's python3-h2 (scripts/setup.sh installs it).
"""
import socket
import ssl
import sys

import h2.config
import h2.connection
import h2.events
import h2.exceptions


def head(size):
    fields = [(":status", "200"), ("content-length", "2")]
    total = 0
    while total < size:
        name = "x-filler-%d" % len(fields)
        fields.append((name, "v" * 1000))
        total += len(name) + 2 + 1000 + 2
    return fields


def serve(tls, size):
    config = h2.config.H2Configuration(client_side=False, validate_outbound_headers=False)
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    tls.sendall(conn.data_to_send())
    while True:
        data = tls.recv(65535)
        if not data:
            return
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                conn.send_headers(event.stream_id, head(size))
                conn.send_data(event.stream_id, b"ok", end_stream=True)
        tls.sendall(conn.data_to_send())


def main():
    port, cert, key, size = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    while True:
        raw, _ = listener.accept()
        try:
            with context.wrap_socket(raw, server_side=True) as tls:
                serve(tls, size)
        except (OSError, h2.exceptions.ProtocolError):
            pass  # The client gave up on the connection: serve the next one.
        finally:
            raw.close()


if __name__ == "__main__":
    main()
