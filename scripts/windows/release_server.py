#!/usr/bin/env python3
"""A release service for the self-update proof, on 127.0.0.1 only: serves a listing of the shape
of GitHub's at /repos/<repo>/releases whose one release carries an installer and its signature,
and serves those two files.

    release_server.py <repo> <tag> <installer.exe> <signature-file> [port]

Listens on the port given (a free one when none is), prints it as its first line, then serves
until it is ended."""
import http.server
import json
import os
import sys

repo, tag, installer, signature = sys.argv[1:5]
port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
name = os.path.basename(installer)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        base = "http://127.0.0.1:%d" % self.server.server_port
        if self.path.startswith("/repos/%s/releases" % repo):
            listing = [{
                "tag_name": tag, "draft": False, "prerelease": False,
                "assets": [
                    {"name": name, "size": os.path.getsize(installer),
                     "browser_download_url": base + "/download/" + name},
                    {"name": name + ".sig", "size": os.path.getsize(signature),
                     "browser_download_url": base + "/download/" + name + ".sig"},
                ],
            }]
            self.answer(json.dumps(listing).encode(), "application/json")
        elif self.path == "/download/" + name:
            self.answer(open(installer, "rb").read(), "application/octet-stream")
        elif self.path == "/download/" + name + ".sig":
            self.answer(open(signature, "rb").read(), "application/octet-stream")
        else:
            self.send_error(404)

    def answer(self, body, content_type):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        sys.stderr.write("release server: " + (args[0] % args[1:]) + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
print(server.server_port, flush=True)
server.serve_forever()
