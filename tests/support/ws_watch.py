#!/usr/bin/python3
"""A WebSocket watcher of m2100d for the service tests.

ws_watch.py URL AUX2: prints "ready" once the state on connect came, then
collects the sequence numbers of the state events until one has Aux2 at
AUX2, and prints "seqs FIRST LAST COUNT" with FIRST the number of the state
on connect. Prints "disorder" when a number is not one more than the one
before. Ends with 1 when nothing fitting came within 60 s.
"""
import asyncio
import json
import sys

import websockets


async def main(url, aux2):
    async with websockets.connect(url, max_size=1 << 20) as ws:
        first = json.loads(await ws.recv())["seq"]
        print("ready", flush=True)
        last, count = first, 0
        while True:
            message = json.loads(await ws.recv())
            if "seq" not in message or "id" in message:
                continue
            if message["seq"] != last + 1:
                print("disorder", last, message["seq"], flush=True)
                return 1
            last, count = message["seq"], count + 1
            if message["state"]["crosspoints"]["aux2"] == aux2:
                print("seqs", first, last, count, flush=True)
                return 0


try:
    sys.exit(asyncio.run(asyncio.wait_for(main(sys.argv[1], int(sys.argv[2])), 60)))
except Exception as error:  # the test reads what went wrong from the output
    print("error", repr(error), flush=True)
    sys.exit(1)
