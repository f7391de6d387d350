#!/usr/bin/env python3
"""The real `obs` program with vexfx-obs installed in a user's plug-in folder.

A fresh HOME holds an OBS configuration: a profile recording Simple-output mkv at 320 x 240, a scene
collection with a picture and a vexfx Edge filter on it (its hotkeys bound), and obs-websocket on a
loopback port without authentication. OBS starts recording at once under a virtual X server; after two
seconds the test stops the recording through obs-websocket, ends OBS with SIGINT (exit status 0), and
decodes the recording: its frames must show the engine's Edge picture of the same picture, not the picture.

Runs in a network namespace of its own with only loopback up (OBS's rtmp-services reaches out at start).
Usage: obs_program_test.py --build BUILD_DIR --source SOURCE_DIR [--screenshot FILE.png]
"""
import argparse
import base64
import ctypes
import fcntl
import glob
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH, HEIGHT = 320, 240
PORT = 4455


def fail(message):
    print("obs program test: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def enter_network_namespace():
    """Runs this script again inside `unshare -n` (a user namespace too when not root), loopback up."""
    if os.environ.get("VEXFX_OBS_TEST_NETNS") == "1":
        bring_loopback_up()
        return
    command = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    env = dict(os.environ, VEXFX_OBS_TEST_NETNS="1")
    os.execvpe(command[0], command + [sys.executable] + sys.argv, env)


def bring_loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh22x", b"lo", flags | IFF_UP))


# ---- the picture and the engine's result on it ----

def test_picture():
    """BGRA bytes: ramps, blocks and thin lines, so that Edge draws many edges."""
    out = bytearray(WIDTH * HEIGHT * 4)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            block = ((x // 20) + (y // 20)) % 2 == 0
            r, g, b = x * 255 // 319, (230 - y // 2) if block else (40 + y // 3), (x + 2 * y) % 256
            if x % 53 == 7 or y % 41 == 5:
                r = g = b = 250
            out[(y * WIDTH + x) * 4:(y * WIDTH + x) * 4 + 4] = bytes((b, g, r, 255))
    return bytes(out)


def write_png(path, bgra):
    rows = b"".join(b"\0" + b"".join(bytes((bgra[i + 2], bgra[i + 1], bgra[i]))
                                     for i in range(y * WIDTH * 4, (y + 1) * WIDTH * 4, 4))
                    for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class VexfxFrame(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("stride", ctypes.c_int32), ("format", ctypes.c_int)]


def engine_edge(build, bgra):
    """What libvexfx itself makes of the picture with Edge, through its C API."""
    vexfx = ctypes.CDLL(os.path.join(build, "lib", "libvexfx.so"))
    vexfx.vexfx_last_error.restype = ctypes.c_char_p
    instance = ctypes.c_uint64(0)
    names = (ctypes.c_char_p * 1)(b"edge")
    if vexfx.vexfx_open(names, ctypes.c_size_t(1), None, ctypes.byref(instance)) != 0:
        fail("vexfx_open: " + vexfx.vexfx_last_error().decode())
    source = ctypes.create_string_buffer(bgra, len(bgra))
    result = ctypes.create_string_buffer(len(bgra))
    bgra_format = 3
    frame_in = VexfxFrame(ctypes.cast(source, ctypes.c_void_p), WIDTH, HEIGHT, WIDTH * 4, bgra_format)
    frame_out = VexfxFrame(ctypes.cast(result, ctypes.c_void_p), WIDTH, HEIGHT, WIDTH * 4, bgra_format)
    if vexfx.vexfx_process(instance, ctypes.c_int64(0), ctypes.byref(frame_in), ctypes.byref(frame_out)) != 0:
        fail("vexfx_process: " + vexfx.vexfx_last_error().decode())
    vexfx.vexfx_close(instance)
    return result.raw


def to_rgb(bgra):
    out = bytearray(len(bgra) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = bgra[2::4], bgra[1::4], bgra[0::4]
    return bytes(out)


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


# ---- OBS's configuration ----

def write_config(config, recordings, picture):
    obs = os.path.join(config, "obs-studio")
    os.makedirs(os.path.join(obs, "basic", "profiles", "vexfx"))
    os.makedirs(os.path.join(obs, "basic", "scenes"))
    with open(os.path.join(obs, "global.ini"), "w") as f:
        f.write("[General]\nFirstRun=true\n"  # "has run before": no first-run wizard
                "[Basic]\nProfile=vexfx\nProfileDir=vexfx\nSceneCollection=vexfx\nSceneCollectionFile=vexfx\n"
                "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=%d\nAlertsEnabled=false\n"
                "AuthRequired=false\n" % PORT)
    with open(os.path.join(obs, "basic", "profiles", "vexfx", "basic.ini"), "w") as f:
        f.write("[General]\nName=vexfx\n"
                "[Video]\nBaseCX=%d\nBaseCY=%d\nOutputCX=%d\nOutputCY=%d\nFPSType=1\nFPSInt=30\n"
                "ColorFormat=I444\nColorSpace=sRGB\nColorRange=Full\n"
                "[Output]\nMode=Simple\n"
                "[SimpleOutput]\nFilePath=%s\nRecFormat=mkv\nRecQuality=HQ\nRecEncoder=x264\n"
                "StreamEncoder=x264\nPreset=ultrafast\n" % (WIDTH, HEIGHT, WIDTH, HEIGHT, recordings))
    edge = {"id": "vexfx_edge", "versioned_id": "vexfx_edge", "name": "Edge", "enabled": True,
            "settings": {"level": 2, "fit": "pad"},
            "hotkeys": {"vexfx.up": [{"key": "OBS_KEY_U"}], "vexfx.down": [{"key": "OBS_KEY_D"}]}}
    image = {"id": "image_source", "versioned_id": "image_source", "name": "Picture", "enabled": True,
             "settings": {"file": picture}, "filters": [edge]}
    scene = {"id": "scene", "versioned_id": "scene", "name": "Scene", "enabled": True,
             "settings": {"id_counter": 1, "items": [
                 {"name": "Picture", "id": 1, "visible": True, "pos": {"x": 0.0, "y": 0.0},
                  "scale": {"x": 1.0, "y": 1.0}, "rot": 0.0, "align": 5, "bounds_type": 0}]}}
    collection = {"name": "vexfx", "current_scene": "Scene", "current_program_scene": "Scene",
                  "scene_order": [{"name": "Scene"}], "sources": [scene, image], "transitions": [],
                  "current_transition": "Fade", "transition_duration": 300}
    with open(os.path.join(obs, "basic", "scenes", "vexfx.json"), "w") as f:
        json.dump(collection, f)


# ---- obs-websocket 5, just enough of it ----

class WebSocket:
    def __init__(self, port, deadline):
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    fail("obs-websocket never listened on port %d" % port)
                time.sleep(0.2)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n" % (port, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            more = self.sock.recv(4096)
            if not more:
                fail("obs-websocket closed during the handshake")
            reply += more
        head, self.pending = reply.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            fail("obs-websocket refused the upgrade: " + head.decode(errors="replace"))
        self.next_id = 0

    def _read(self, count):
        while len(self.pending) < count:
            more = self.sock.recv(65536)
            if not more:
                fail("obs-websocket closed the connection")
            self.pending += more
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self):
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            if first & 0x0F == 1:
                return json.loads(payload)
            if first & 0x0F == 8:
                fail("obs-websocket closed: %r" % payload)

    def send(self, message):
        payload = json.dumps(message).encode()
        mask = os.urandom(4)
        head = bytes((0x81,))
        if len(payload) < 126:
            head += bytes((0x80 | len(payload),))
        else:
            head += bytes((0x80 | 126,)) + struct.pack(">H", len(payload))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def close(self):
        # A masked close frame (status 1000), the server's answer, then the socket. obs-websocket 5.0 can
        # crash in its own shutdown (SIGSEGV in obs-websocket.so, seen about once in 30 loaded runs) while a
        # client is still connected when OBS quits, so the test leaves before it asks OBS to quit.
        mask = os.urandom(4)
        payload = struct.pack(">H", 1000)
        self.sock.sendall(bytes((0x88, 0x80 | len(payload))) + mask +
                          bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        self.sock.settimeout(2)
        try:
            while self.sock.recv(4096):  # until the server, having answered, closes its end
                pass
        except OSError:
            pass
        self.sock.close()

    def identify(self):
        hello = self.receive()
        if hello.get("op") != 0:
            fail("no Hello from obs-websocket: %r" % hello)
        if "authentication" in hello.get("d", {}):
            fail("obs-websocket asks for a password")
        self.send({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})
        if self.receive().get("op") != 2:
            fail("obs-websocket did not identify us")

    def request(self, kind, data=None):
        self.next_id += 1
        ident = str(self.next_id)
        self.send({"op": 6, "d": {"requestType": kind, "requestId": ident, "requestData": data or {}}})
        while True:
            message = self.receive()
            if message.get("op") == 7 and message["d"].get("requestId") == ident:
                status = message["d"]["requestStatus"]
                if not status.get("result"):
                    fail("%s failed: %r" % (kind, status))
                return message["d"].get("responseData", {})


# ---- the run ----

def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    if not number:
        fail("Xvfb did not start")
    return xvfb, ":" + number


def decode_frames(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    size = WIDTH * HEIGHT * 3
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--screenshot", help="also save a picture of the OBS window here")
    parser.add_argument("--keep", action="store_true", help="keep the test folder")
    args = parser.parse_args()
    enter_network_namespace()

    home = tempfile.mkdtemp(prefix="vexfx-obs-program-")
    config, recordings = os.path.join(home, ".config"), os.path.join(home, "recordings")
    os.makedirs(recordings)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, VEXFX_REGISTRY=os.path.join(home, "registry"),
               QT_QPA_PLATFORM="xcb", LIBGL_ALWAYS_SOFTWARE="1")
    env.pop("VEXFX_MODULE_PATH", None)  # the modules must come from the plug-in folder
    subprocess.run(["bash", os.path.join(args.source, "tools", "install-obs.sh"), args.build], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    picture = test_picture()
    picture_file = os.path.join(home, "picture.png")
    write_png(picture_file, picture)
    write_config(config, recordings, picture_file)

    xvfb, display = start_xvfb()
    env["DISPLAY"] = display
    obs_log = open(os.path.join(home, "obs-output.txt"), "w")
    started = time.monotonic()
    obs = subprocess.Popen(["obs", "--multi", "--startrecording", "--scene", "Scene", "--collection", "vexfx",
                            "--profile", "vexfx"], env=env, stdout=obs_log, stderr=subprocess.STDOUT, cwd=home)
    try:
        ws = WebSocket(PORT, started + 60)
        ws.identify()
        while not ws.request("GetRecordStatus").get("outputActive"):
            if time.monotonic() > started + 30:
                fail("OBS did not start recording")
            time.sleep(0.1)
        time.sleep(2)
        if args.screenshot:
            dump = os.path.join(home, "screen.xwd")
            with open(dump, "wb") as f:
                subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=f, check=False)
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", dump, args.screenshot], check=False)
        ws.request("StopRecord")
        while ws.request("GetRecordStatus").get("outputActive"):
            time.sleep(0.1)
        ws.close()
        obs.send_signal(signal.SIGINT)
        status = obs.wait(timeout=30)
    finally:
        if obs.poll() is None:
            obs.kill()
            obs.wait()
        xvfb.terminate()
        xvfb.wait()
        obs_log.close()

    logs = "".join(open(p, errors="replace").read() for p in glob.glob(os.path.join(config, "obs-studio", "logs", "*")))
    if status != 0:
        fail("OBS exited with %d; see %s" % (status, home))
    if "[vexfx-obs]" not in logs or "modules, vexfx" not in logs:
        fail("OBS's log does not show vexfx-obs loading; see %s" % home)
    files = glob.glob(os.path.join(recordings, "*.mkv"))
    if len(files) != 1:
        fail("expected one recording in %s, found %r" % (recordings, files))
    duration = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                     files[0]], check=True, stdout=subprocess.PIPE).stdout)
    frames = decode_frames(files[0])
    if duration < 1.5 or len(frames) < 30:
        fail("the recording is %.2f s with %d frames" % (duration, len(frames)))
    expected, plain = to_rgb(engine_edge(args.build, picture)), to_rgb(picture)
    for index in (len(frames) // 2, len(frames) - 1):
        to_edge, to_plain = mean_difference(frames[index], expected), mean_difference(frames[index], plain)
        # The recording is lossy (x264, 4:4:4): close to the engine's picture, far from the original.
        if to_edge > 8 or to_plain < 40:
            fail("frame %d is %.1f from the Edge picture and %.1f from the plain one" % (index, to_edge, to_plain))
    print("obs program test: %d frames, %.2f s, frames show the Edge filter" % (len(frames), duration))
    if not args.keep:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
