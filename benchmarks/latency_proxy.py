"""A delay line in front of the emulator's HTTPS port, so that clients pay a link's round trips.

Every TCP connection accepted on 127.0.0.1 is forwarded byte for byte to the target port; TLS
passes through untouched, so clients still connect as localhost:PORT and check the target's
certificate. Each direction holds what it received for the one-way time before sending it on,
in order: a queue of timestamped pieces, drained as they fall due, so a busy direction keeps
forwarding at the machine's rate and only the latency changes. A new connection's first bytes
also wait out the round trip of the TCP handshake, which the kernel answered locally at once.
"""

import asyncio
import collections
import socket
import threading

PIECE = 256 * 1024
# What a direction holds before it stops reading: at 75 ms one way, 256 MiB lets 3.3 GiB/s
# through, more than this machine forwards.
HELD_LIMIT = 256 << 20


class LatencyProxy:
    """Started on a thread of its own; `port` is where it listens, `accepted` how many
    connections it has taken so far."""

    def __init__(self, target_port, one_way_seconds):
        self.target_port = target_port
        self.one_way = one_way_seconds
        self.accepted = 0
        self._loop = asyncio.new_event_loop()
        self._ready = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        self._ready.wait()

    def stop(self):
        self._loop.call_soon_threadsafe(self._stopping.set)
        self._thread.join()

    def _run(self):
        self._loop.run_until_complete(self._serve())
        self._loop.close()

    async def _serve(self):
        self._stopping = asyncio.Event()
        connections = set()

        async def accept(reader, writer):
            self.accepted += 1
            task = asyncio.current_task()
            connections.add(task)
            try:
                await self._forward(reader, writer)
            except asyncio.CancelledError:
                pass  # stopped: the connection's end, not a failure to report
            finally:
                connections.discard(task)

        server = await asyncio.start_server(accept, "127.0.0.1", 0)
        self.port = server.sockets[0].getsockname()[1]
        self._ready.set()
        await self._stopping.wait()
        server.close()
        for task in list(connections):
            task.cancel()
        await asyncio.gather(*connections, return_exceptions=True)

    async def _forward(self, client_reader, client_writer):
        opened = asyncio.get_running_loop().time()
        writers = [client_writer]
        ended = False
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
            writers.append(server_writer)
            for writer in writers:
                writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            async with asyncio.TaskGroup() as carrying:
                # The client's connect returned at once; on the link its first bytes would
                # have left one round trip later.
                carrying.create_task(_carry(client_reader, server_writer, self.one_way, opened + 2 * self.one_way))
                carrying.create_task(_carry(server_reader, client_writer, self.one_way, opened))
            ended = True
        except* (ConnectionError, OSError):
            pass  # one end broke off: the other is cut off too, as by a broken link
        finally:
            for writer in writers:
                if ended:
                    writer.close()
                else:
                    writer.transport.abort()


async def _carry(reader, writer, delay, sent_from):
    """Forwards one direction: each piece arrives `delay` seconds after it was received, or
    after sent_from when it came earlier; the end of the stream too, as a half-close."""
    loop = asyncio.get_running_loop()
    line = collections.deque()
    held = 0
    arrived, room = asyncio.Event(), asyncio.Event()

    async def send():
        nonlocal held
        while True:
            while not line:
                arrived.clear()
                await arrived.wait()
            due, piece = line.popleft()
            if due > loop.time():
                await asyncio.sleep(due - loop.time())
            if not piece:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(piece)
            await writer.drain()
            held -= len(piece)
            room.set()

    sender = asyncio.create_task(send())
    try:
        while True:
            piece = await reader.read(PIECE)
            line.append((max(loop.time(), sent_from) + delay, piece))
            arrived.set()
            if not piece:
                break
            held += len(piece)
            while held > HELD_LIMIT:
                room.clear()
                await room.wait()
        await sender
    finally:
        sender.cancel()
