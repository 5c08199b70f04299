#!/usr/bin/env python3
"""docs/reference/card.schema.json against the programs' real output: what
idcard-read --json prints, what POST /v1/card answers and the WebSocket's
card event, for the three card layouts, a photo the decoder cannot read and
failed steps; and objects broken one member at a time, which it must
refuse.

Needs IDCARD_READ_PROGRAM, IDCARD_SERVE_PROGRAM and IDCARD_SAMPLES_DIR (the
built sample cards), and Python's jsonschema (Debian: python3-jsonschema).
"""
import base64
import copy
import http.client
import json
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import jsonschema

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = json.loads((ROOT / "docs/reference/card.schema.json").read_text(encoding="utf-8"))
SAMPLES = pathlib.Path(os.environ["IDCARD_SAMPLES_DIR"])
READ = os.environ["IDCARD_READ_PROGRAM"]
SERVE = os.environ["IDCARD_SERVE_PROGRAM"]
LAYOUTS = {"standard": "standard", "layout-j": "J", "layout-i": "I"}
PHOTO_OFFSET, PHOTO_BYTES = 264, 1024  # in a card image file


def validator(definition=None):
    schema = SCHEMA if definition is None else {**SCHEMA, "$ref": f"#/$defs/{definition}"}
    if definition is not None:
        schema = {key: value for key, value in schema.items() if key != "oneOf"}
    return jsonschema.Draft202012Validator(schema)


def errors(instance, definition=None):
    return [error.message for error in validator(definition).iter_errors(instance)]


class Programs:
    """The programs run with no settings but those given: an empty
    configuration folder and an empty maker's library folder."""

    def __init__(self, folder):
        self.folder = folder
        (folder / "config").mkdir()
        (folder / "no-maker").mkdir()
        (folder / "serve.conf").write_text("", encoding="utf-8")

    def environment(self, settings):
        environment = {name: value for name, value in os.environ.items() if not name.startswith("SDTAPI_")}
        environment.update(XDG_CONFIG_HOME=str(self.folder / "config"),
                           IDCARD_READER_LIBDIR=str(self.folder / "no-maker"), **settings)
        return environment

    def read_json(self, settings):
        run = subprocess.run([READ, "--json", "--no-pause", "--photo", str(self.folder / "zp1.bmp")],
                             capture_output=True, env=self.environment(settings), cwd=self.folder,
                             timeout=60)
        return run.returncode, run.stdout.decode("utf-8"), run.stderr.decode("utf-8")

    def service(self, settings):
        return Service(self, settings)


class Service:
    def __init__(self, programs, settings):
        self.log = open(programs.folder / "serve.log", "wb")
        self.process = subprocess.Popen([SERVE, "--listen", "0", "--config", str(programs.folder / "serve.conf")],
                                        stdout=subprocess.PIPE, stderr=self.log,
                                        env=programs.environment(settings), cwd=programs.folder)
        address = self.process.stdout.readline().decode().strip()
        if not address.startswith("http://127.0.0.1:"):
            self.close()
            raise AssertionError(f"idcard-serve printed {address!r} first")
        self.port = int(address.rstrip("/").rsplit(":", 1)[1])
        self.origin = f"http://127.0.0.1:{self.port}"

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.log.close()

    def post_card(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("POST", "/v1/card", body=b"", headers={"Origin": self.origin})
            reply = connection.getresponse()
            return reply.status, json.loads(reply.read().decode("utf-8"))
        finally:
            connection.close()

    def first_card_event(self, limit_seconds=30):
        """The first card event of /v1/events, skipping the others."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=limit_seconds) as connection:
            key = base64.b64encode(os.urandom(16)).decode()
            connection.sendall((f"GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                                f"Origin: {self.origin}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
            stream = connection.makefile("rb")
            status = stream.readline()
            if b" 101 " not in status:
                raise AssertionError(f"/v1/events answered {status!r}")
            while stream.readline() not in (b"\r\n", b""):
                pass
            deadline = time.monotonic() + limit_seconds
            while time.monotonic() < deadline:
                event = json.loads(read_text_frame(stream))
                if event.get("event") == "card":
                    return event
        raise AssertionError("no card event")


def read_text_frame(stream):
    """One text message from the server: an unmasked text frame and its
    continuation frames up to the last."""
    payload, first = b"", True
    while True:
        head = stream.read(2)
        if len(head) < 2:
            raise AssertionError("the event stream closed")
        final, opcode, length = head[0] & 0x80, head[0] & 0x0F, head[1] & 0x7F
        if length == 126:
            length = int.from_bytes(stream.read(2), "big")
        elif length == 127:
            length = int.from_bytes(stream.read(8), "big")
        part = stream.read(length)
        if opcode != (1 if first else 0):
            raise AssertionError(f"a frame of opcode {opcode} in a text message")
        payload, first = payload + part, False
        if final:
            return payload.decode("utf-8")


class CardSchemaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp())
        cls.programs = Programs(cls.folder)
        # The standard sample with a photo record no decoder reads.
        image = bytearray((SAMPLES / "standard.idcard").read_bytes())
        image[PHOTO_OFFSET:PHOTO_OFFSET + PHOTO_BYTES] = bytes((i * 7 + 3) % 256 for i in range(PHOTO_BYTES))
        cls.undecodable = cls.folder / "undecodable.idcard"
        cls.undecodable.write_bytes(bytes(image))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def post_card(self, settings):
        """The answer to one POST /v1/card of a service started with `settings`."""
        service = self.programs.service(settings)
        try:
            return service.post_card()
        finally:
            service.close()

    def virtual(self, card, **settings):
        return {"SDTAPI_PORT_1001": f"virtual:{card}", **settings}

    def assertValid(self, instance, definition=None):
        found = errors(instance, definition)
        self.assertEqual(found, [], json.dumps(instance, ensure_ascii=False)[:400])

    def test_the_schema_is_a_valid_draft_2020_12_schema(self):
        jsonschema.Draft202012Validator.check_schema(SCHEMA)

    def test_idcard_read_json_of_each_layout(self):
        for sample, layout in LAYOUTS.items():
            with self.subTest(sample):
                status, out, err = self.programs.read_json(self.virtual(SAMPLES / f"{sample}.idcard"))
                self.assertEqual(status, 0, err)
                card = json.loads(out)
                self.assertValid(card, "card")
                self.assertEqual(card["layout"], layout)
                self.assertNotIn("photo", card)

    def test_idcard_read_json_of_a_photo_the_decoder_cannot_read(self):
        status, out, err = self.programs.read_json(self.virtual(self.undecodable))
        self.assertEqual(status, 3, err)
        card = json.loads(out)
        self.assertValid(card, "card")
        self.assertIsNone(card["photo"])
        self.assertEqual(card["photo_error"]["step"], "decode_photo")
        self.assertEqual(len(base64.b64decode(card["photo_raw"])), PHOTO_BYTES)

    def test_idcard_read_json_of_a_failed_step_prints_no_object(self):
        status, out, err = self.programs.read_json(self.virtual(SAMPLES / "standard.idcard",
                                                                SDTAPI_FAULTS_1001="no-card"))
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, "寻卡失败.ErrCode = 128\n")

    def test_service_card_of_each_layout_and_of_an_undecodable_photo(self):
        cards = {**{sample: SAMPLES / f"{sample}.idcard" for sample in LAYOUTS}, "undecodable": self.undecodable}
        for sample, card_file in cards.items():
            with self.subTest(sample):
                status, card = self.post_card(self.virtual(card_file))
                self.assertEqual(status, 200, card)
                self.assertValid(card)
                self.assertValid(card, "card")
                if sample == "undecodable":
                    self.assertIsNone(card["photo"])
                else:
                    self.assertEqual(card["layout"], LAYOUTS[sample])
                    self.assertTrue(card["photo"].startswith("data:image/bmp;base64,Qk"))

    def test_service_error_of_failed_steps(self):
        rows = [  # settings, step, code, port cause (None: no port_problem)
            (self.virtual(SAMPLES / "standard.idcard", SDTAPI_FAULTS_1001="no-card"), "find_card", 128, None),
            (self.virtual(SAMPLES / "standard.idcard", SDTAPI_FAULTS_1001="read-failure"), "read_card", None,
             None),
            ({"SDTAPI_PORT_1001": "none"}, None, 1, "no_device"),
        ]
        for settings, step, code, cause in rows:
            with self.subTest(settings=settings):
                status, answer = self.post_card(settings)
                self.assertEqual(status, 502, answer)
                self.assertValid(answer)
                self.assertValid(answer, "errorAnswer")
                self.assertNotEqual(errors(answer, "card"), [])
                if step:
                    self.assertEqual(answer["error"]["step"], step)
                if code is not None:
                    self.assertEqual(answer["error"]["code"], code)
                self.assertEqual(answer["error"].get("port_problem", {}).get("cause"), cause)

    def test_service_card_event(self):
        service = self.programs.service(self.virtual(SAMPLES / "layout-j.idcard"))
        try:
            event = service.first_card_event()
        finally:
            service.close()
        self.assertEqual(next(iter(event)), "event")
        self.assertValid(event)
        self.assertValid(event, "cardEvent")
        self.assertNotEqual(errors(event, "card"), [], "a card object may not carry \"event\"")

    def test_objects_broken_one_member_at_a_time_are_refused(self):
        status, out, _ = self.programs.read_json(self.virtual(SAMPLES / "standard.idcard"))
        self.assertEqual(status, 0)
        standard = json.loads(out)
        status, out, _ = self.programs.read_json(self.virtual(self.undecodable))
        self.assertEqual(status, 3)
        undecoded = json.loads(out)
        failed = {"error": {"step": "find_card", "code": 128, "message": "寻卡失败.ErrCode = 128"}}
        self.assertValid(failed)

        def without(instance, key):
            broken = copy.deepcopy(instance)
            del broken[key]
            return broken

        def changed(instance, **members):
            broken = copy.deepcopy(instance)
            broken.update(members)
            return broken

        rows = [
            ("no layout", without(standard, "layout")),
            ("no checks", without(standard, "checks")),
            ("a standard card without its ethnic group", without(standard, "ethnicity")),
            ("a standard card without the name of its ethnic group", without(standard, "ethnicity_name")),
            ("an unknown layout", changed(standard, layout="K")),
            ("a standard card called J", changed(standard, layout="J")),
            ("a member no card has", changed(standard, shoe_size="42")),
            ("a name longer than its field", changed(standard, name="一" * 16)),
            ("a number for a field", changed(standard, id_number=110101)),
            ("a check that is text", changed(standard, checks={**standard["checks"], "id_sex": "yes"})),
            ("a check missing", changed(standard, checks={k: v for k, v in standard["checks"].items()
                                                          if k != "dates_in_order"})),
            ("a photo that is no bitmap", changed(standard, photo="data:image/png;base64,iVBO")),
            ("no photo but no reason", without(undecoded, "photo_error")),
            ("no photo but no record", without(undecoded, "photo_raw")),
            ("a reason without a missing photo", without(undecoded, "photo")),
            ("a photo error of another step",
             changed(undecoded, photo_error={**undecoded["photo_error"], "step": "find_card"})),
            ("an error without a message", {"error": {"step": "find_card", "code": 128}}),
            ("an error code as text", {"error": {**failed["error"], "code": "128"}}),
            ("an error of an unknown step", {"error": {**failed["error"], "step": "warm_up"}}),
            ("an error and a card at once", {**standard, **failed}),
            ("a port problem without its cause",
             {"error": {**failed["error"], "port_problem": {"system_error": 0, "text": "x"}}}),
            ("an event of another kind", {**standard, "event": "removed"}),
        ]
        for name, instance in rows:
            with self.subTest(name):
                self.assertNotEqual(errors(instance), [], f"{name}: accepted")


if __name__ == "__main__":
    unittest.main()
