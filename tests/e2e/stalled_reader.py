"""A reader that does not read: dictate's stdout is a pipe of one page, the smallest, which its
levels fill within seconds, so that from then on every line of the tool waits for the reader.

    with unread(program, env) as session:   # `program listen en-US`, stdout into the pipe
        read_line(session.read_end)         # one line, nothing after it taken
        session.close_write_end()           # the tool holds the only write end left
        read_to_end(session.read_end)       # the reader comes back: everything up to EOF
"""

import contextlib
import fcntl
import os
import subprocess

F_SETPIPE_SZ = 1031  # from <fcntl.h>


class UnreadSession:
    def __init__(self, program, env):
        self.read_end, self.write_end = os.pipe()
        fcntl.fcntl(self.read_end, F_SETPIPE_SZ, 4096)
        self.tool = subprocess.Popen([program, "listen", "en-US"], env=env,
                                     stdin=subprocess.PIPE, stdout=self.write_end,
                                     stderr=subprocess.PIPE)

    def close_write_end(self):
        """Our copy of the write end, kept for writing into the pipe ourselves; once it is
        closed the reader sees EOF when the tool ends."""
        if self.write_end is not None:
            os.close(self.write_end)
            self.write_end = None

    def close(self):
        self.close_write_end()
        if self.tool.poll() is None:
            self.tool.kill()
            self.tool.wait()
        os.close(self.read_end)


@contextlib.contextmanager
def unread(program, env):
    session = UnreadSession(program, env)
    try:
        yield session
    finally:
        session.close()


def read_line(fd):
    """One line read byte by byte, so that nothing after it is taken from the pipe."""
    line = b""
    while not line.endswith(b"\n"):
        byte = os.read(fd, 1)
        assert byte, line
        line += byte
    return line


def read_to_end(fd):
    rest = b""
    while chunk := os.read(fd, 65536):
        rest += chunk
    return rest
