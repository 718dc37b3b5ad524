#!/usr/bin/python3
"""A WebSocket watcher of m2100d for the names tests.

ws_by.py URL SOURCE NAME: prints "ready" once the state on connect came,
then waits for a state event in which source SOURCE (1 to 18) is named
NAME and prints "by BY" with that event's "by". Ends with 1 when none came
within 30 s.
"""
import asyncio
import json
import sys

import websockets


async def main(url, source, name):
    async with websockets.connect(url, max_size=1 << 20) as ws:
        await ws.recv()
        print("ready", flush=True)
        while True:
            message = json.loads(await ws.recv())
            if "state" not in message or "id" in message:
                continue
            # Labels come in an event only when they changed.
            labels = message["state"].get("labels")
            if labels and labels["sources"][source - 1] == name:
                print("by", message["state"]["by"], flush=True)
                return 0


try:
    sys.exit(asyncio.run(asyncio.wait_for(main(sys.argv[1], int(sys.argv[2]), sys.argv[3]), 30)))
except asyncio.TimeoutError:
    sys.exit(1)
