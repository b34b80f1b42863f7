#!/usr/bin/python3
# An independent WebRTC peer (python3-aiortc) for the data-channel tests. Descriptions travel as
# one JSON line each: ours on stdout, the other side's on stdin. The peer stops when stdin closes.
#
#   aiortc_peer.py offer|answer echo   sends a text, a 100000-byte binary message and 500 small
#                                      ones when the channel opens, then echoes every message
#   aiortc_peer.py offer|answer wire   a BitTorrent peer: handshake, bitfield of 4 pieces,
#                                      unchoke, and a 16 KiB block for each request
import asyncio
import json
import logging
import struct
import sys

from aiortc import RTCPeerConnection, RTCSessionDescription

PIECES = 4
PEER_ID = b"-AI0001-" + b"0123456789ab"


def block(index, begin, length):
    return bytes((index * 31 + begin + j) % 251 for j in range(length))


def echo(channel):
    channel.send("hello")
    channel.send(bytes(i % 251 for i in range(100000)))
    for i in range(500):
        channel.send(b"m%04d" % i)

    @channel.on("message")
    def on_message(message):
        channel.send(message)


def wire(channel):
    state = {"buf": b"", "shook": False}

    @channel.on("message")
    def on_message(message):
        if isinstance(message, str):
            return
        state["buf"] += message
        buf = state["buf"]
        if not state["shook"]:
            if len(buf) < 68:
                return
            if buf[0] != 19 or buf[1:20] != b"BitTorrent protocol":
                channel.close()
                return
            info_hash = buf[28:48]
            buf = buf[68:]
            state["shook"] = True
            channel.send(b"\x13BitTorrent protocol" + bytes(8) + info_hash + PEER_ID)
            channel.send(struct.pack(">IBB", 2, 5, (0xFF << (8 - PIECES)) & 0xFF))
            channel.send(struct.pack(">IB", 1, 1))
        while len(buf) >= 4:
            (length,) = struct.unpack(">I", buf[:4])
            if len(buf) < 4 + length:
                break
            msg, buf = buf[4 : 4 + length], buf[4 + length :]
            if length == 13 and msg[0] == 6:
                index, begin, size = struct.unpack(">III", msg[1:])
                if index < PIECES and size <= 16384:
                    channel.send(struct.pack(">IBII", 9 + size, 7, index, begin) + block(index, begin, size))
        state["buf"] = buf


async def read_description():
    line = await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    d = json.loads(line)
    return RTCSessionDescription(sdp=d["sdp"], type=d["type"])


def write_description(d):
    sys.stdout.write(json.dumps({"type": d.type, "sdp": d.sdp}) + "\n")
    sys.stdout.flush()


async def main(role, scenario):
    pc = RTCPeerConnection()
    run = {"echo": echo, "wire": wire}[scenario]

    def arm(channel):
        if channel.readyState == "open":
            run(channel)
        else:
            channel.on("open", lambda: run(channel))

    if role == "offer":
        arm(pc.createDataChannel("webrtc-datachannel"))
        await pc.setLocalDescription(await pc.createOffer())
        write_description(pc.localDescription)
        await pc.setRemoteDescription(await read_description())
    else:
        pc.on("datachannel", arm)
        await pc.setRemoteDescription(await read_description())
        await pc.setLocalDescription(await pc.createAnswer())
        write_description(pc.localDescription)
    # Runs until the test closes our input.
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await pc.close()


if __name__ == "__main__":
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    asyncio.run(main(sys.argv[1], sys.argv[2]))
