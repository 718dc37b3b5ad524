#!/usr/bin/python3
"""A WebSocket client of m2100d for the service tests.

ws_client.py URL AUX1: prints "state JSON" for the message on connect,
sends a bypass command with id "c1" and prints "answer JSON" for its
answer, then prints "event JSON" for the first state event whose Aux1
crosspoint is AUX1. Ends with 1 when nothing fitting came within 30 s.
"""
import asyncio
import json
import sys

import websockets


async def main(url, aux1):
    async with websockets.connect(url, max_size=1 << 20) as ws:
        first = json.loads(await ws.recv())
        print("state", json.dumps(first), flush=True)
        await ws.send(json.dumps({"id": "c1", "command": "bypass", "on": True}))
        answered = False
        while True:
            message = json.loads(await ws.recv())
            if not answered and message.get("id") == "c1":
                answered = True
                print("answer", json.dumps(message), flush=True)
            elif "state" in message and "seq" in message and "id" not in message:
                if message["state"]["crosspoints"]["aux1"] == aux1:
                    print("event", json.dumps(message), flush=True)
                    return 0


try:
    sys.exit(asyncio.run(asyncio.wait_for(main(sys.argv[1], int(sys.argv[2])), 30)))
except Exception as error:  # the test reads what went wrong from the output
    print("error", repr(error), flush=True)
    sys.exit(1)
