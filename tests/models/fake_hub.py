"""A small HTTP server of the tests' own that plays the hub for dictate-models: `resolve` answers
with the commit, etag and size headers the hub sends, a large file redirected to a second server
(a content host of its own port, as the hub's CDN is another host) that serves ranges. Knobs make
it fail as a real hub or network can: a status for every answer, a slow answer, a cut connection,
content that is not what its etag says, a slow stream; every request is logged."""

import hashlib
import http.server
import random
import threading
import time

COMMIT = "0123456789abcdef0123456789abcdef01234567"
REPO = "test/whisper-fake"
LARGE = "model.safetensors"
WHISPER_FILES = ["config.json", "generation_config.json", LARGE, "vocab.json", "merges.txt",
                 "tokenizer.json", "added_tokens.json", "preprocessor_config.json"]


def git_blob_hash(content):
    return hashlib.sha1(b"blob %d\0" % len(content) + content).hexdigest()


def model_files(large_size=3 * 1000 * 1000):
    """The repository's files: small ones of a few bytes, the large one of random bytes."""
    files = {name: ('{"file": "%s"}\n' % name).encode() for name in WHISPER_FILES if name != LARGE}
    files[LARGE] = random.Random(7).randbytes(large_size)
    files["README.md"] = b"---\nlanguage: en\nlicense: mit\n---\n# A model of the tests' own\n"
    return files


def etag_of(name, content):
    return hashlib.sha256(content).hexdigest() if name == LARGE else git_blob_hash(content)


class Answering(http.server.BaseHTTPRequestHandler):
    """Keep-alive HTTP/1.1, quiet, HEAD and GET both given to `answer(body)`."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)


class FakeHub:
    def __init__(self, files=None):
        self.files = files if files is not None else model_files()
        self.lock = threading.Lock()
        self.log = []  # (server, method, path, range header, authorization header)
        self.status = None  # every resolve answers this status when set
        self.error_code = None  # and this x-error-code
        self.slow_answer = 0.0  # seconds before the hub answers
        self.cut_after = None  # bytes of the large file sent before the connection is cut
        self.wrong_content = False  # the large file's bytes are not the ones its etag names
        self.bytes_per_second = None  # the large file streamed at this rate
        self.size_claimed = None  # the size the hub gives for the large file
        self.ignore_ranges = False  # the content host answers every range with the whole file
        self.hub = self._serve(self._hub_handler())
        self.cdn = self._serve(self._cdn_handler())
        self.endpoint = "http://127.0.0.1:%d" % self.hub.server_address[1]

    def _serve(self, handler):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server

    def stop(self):
        for server in (self.hub, self.cdn):
            server.shutdown()
            server.server_close()

    def requests(self, server=None, method=None, path_end=None):
        with self.lock:
            return [r for r in self.log if (server is None or r[0] == server)
                    and (method is None or r[1] == method)
                    and (path_end is None or r[2].endswith(path_end))]

    def _note(self, server, handler):
        with self.lock:
            self.log.append((server, handler.command, handler.path,
                             handler.headers.get("Range"), handler.headers.get("Authorization")))

    def _hub_handler(self):
        hub = self

        class Handler(Answering):
            def answer(self, body):
                hub._note("hub", self)
                if hub.slow_answer:
                    time.sleep(hub.slow_answer)
                parts = self.path.split("/")
                # /org/name/resolve/revision/file
                if len(parts) != 6 or parts[3] != "resolve":
                    return self.plain(404, "RepoNotFound")
                repo, revision, name = parts[1] + "/" + parts[2], parts[4], parts[5]
                if hub.status is not None:
                    return self.plain(hub.status, hub.error_code)
                if repo != REPO:
                    return self.plain(401, "RepoNotFound")
                if revision not in ("main", COMMIT):
                    return self.plain(404, "RevisionNotFound")
                if name not in hub.files:
                    return self.plain(404, "EntryNotFound")
                content = hub.files[name]
                etag = etag_of(name, content)
                if name == LARGE:
                    size = hub.size_claimed if hub.size_claimed is not None else len(content)
                    self.send_response(302)
                    self.send_header("Location", "http://127.0.0.1:%d/blobs/%s"
                                     % (hub.cdn.server_address[1], etag))
                    self.send_header("X-Repo-Commit", COMMIT)
                    self.send_header("X-Linked-Etag", '"%s"' % etag)
                    self.send_header("X-Linked-Size", str(size))
                    self.send_header("ETag", '"not-the-content-hash"')
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                send_content(self, content, '"%s"' % etag, body,
                             {"X-Repo-Commit": COMMIT})

            def plain(self, status, error_code):
                self.send_response(status)
                if error_code:
                    self.send_header("X-Error-Code", error_code)
                self.send_header("Content-Length", "0")
                self.end_headers()

        return Handler

    def _cdn_handler(self):
        hub = self

        class Handler(Answering):
            def answer(self, body):
                hub._note("cdn", self)
                content = hub.files[LARGE]
                if hub.wrong_content:
                    content = bytes(reversed(content))
                send_content(self, content, '"cdn-etag"', body, {}, cut_after=hub.cut_after,
                             bytes_per_second=hub.bytes_per_second,
                             ignore_ranges=hub.ignore_ranges)

        return Handler


def send_content(handler, content, etag, body, headers, cut_after=None, bytes_per_second=None,
                 ignore_ranges=False):
    """200 with all of `content`, or 206 with the range asked for, sent as asked."""
    start = 0
    wanted = None if ignore_ranges else handler.headers.get("Range")
    status = 200
    if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
        start = int(wanted[6:-1])
        if start >= len(content):
            handler.send_response(416)
            handler.send_header("Content-Range", "bytes */%d" % len(content))
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        status = 206
    handler.send_response(status)
    for name, value in headers.items():
        handler.send_header(name, value)
    handler.send_header("ETag", etag)
    handler.send_header("Accept-Ranges", "bytes")
    handler.send_header("Content-Length", str(len(content) - start))
    if status == 206:
        handler.send_header("Content-Range",
                            "bytes %d-%d/%d" % (start, len(content) - 1, len(content)))
    handler.end_headers()
    if not body:
        return
    rest = content[start:]
    if cut_after is not None:
        rest = rest[:max(0, cut_after - start)]
    step = 16384
    try:
        for at in range(0, len(rest), step):
            handler.wfile.write(rest[at:at + step])
            if bytes_per_second:
                time.sleep(step / bytes_per_second)
        handler.wfile.flush()
    except (BrokenPipeError, ConnectionResetError):
        return
    if cut_after is not None:
        handler.close_connection = True
