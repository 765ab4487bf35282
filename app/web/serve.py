#!/usr/bin/env python3
"""Serves the web build on the loopback address with the headers it needs.

The game's threads need SharedArrayBuffer, which browsers give only to a cross-origin isolated
page: every answer carries Cross-Origin-Opener-Policy: same-origin and
Cross-Origin-Embedder-Policy: require-corp. Files are sent gzip-compressed to a browser that
accepts it, as any static host would. Prints the address, then serves until stopped.
"""
import argparse
import gzip
import http.server
import os
import sys

TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream',
         '.html': 'text/html; charset=utf-8', '.json': 'application/json'}


class Handler(http.server.SimpleHTTPRequestHandler):
    cache = {}

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cross-Origin-Resource-Policy', 'same-origin')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def do_GET(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        ext = os.path.splitext(path)[1]
        if not os.path.isfile(path) or ext not in TYPES:
            return super().do_GET()
        stat = os.stat(path)
        key = (path, stat.st_mtime_ns, stat.st_size)
        with open(path, 'rb') as f:
            body = f.read()
        if 'gzip' in self.headers.get('Accept-Encoding', ''):
            if key not in self.cache:
                self.cache[key] = gzip.compress(body, 6)
            body = self.cache[key]
            encoded = True
        else:
            encoded = False
        self.send_response(200)
        self.send_header('Content-Type', TYPES[ext])
        if encoded:
            self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        if os.environ.get('CS_SERVE_LOG'):
            super().log_message(fmt, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('folder')
    parser.add_argument('--port', type=int, default=8330)
    parser.add_argument('--host', default='127.0.0.1')
    a = parser.parse_args()
    handler = lambda *args, **kw: Handler(*args, directory=a.folder, **kw)  # noqa: E731
    server = http.server.ThreadingHTTPServer((a.host, a.port), handler)
    print(f'serving {os.path.abspath(a.folder)} at http://{a.host}:{server.server_port}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
