#!/usr/bin/python3
"""A small SMTP server on 127.0.0.1 for the delivery tests.

Every accepted message is stored as <folder>/<n>.eml (the bytes as they
arrived) with <folder>/<n>.json (envelope sender, recipients, login). The
port it listens on is written to --port-file once it accepts connections.
Runs until SIGTERM.
"""
import argparse
import json
import logging
import os
import signal
import socket
import ssl
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self, folder, refused):
        self.folder = folder
        self.refused = set(refused)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        login = session.auth_data.login.decode() if session.authenticated else None
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login}, f)
        # The message appears only once it is complete.
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--starttls-cert")
    parser.add_argument("--starttls-key")
    args = parser.parse_args()
    # A login without TLS is what these tests need on 127.0.0.1.
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)

    options = {}
    if args.user:
        def authenticate(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and \
                auth_data.login == args.user.encode() and \
                auth_data.password == args.password.encode()
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
        options.update(authenticator=authenticate, auth_required=True, auth_require_tls=False)
    if args.starttls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.starttls_cert, args.starttls_key)
        options.update(tls_context=context)

    controller = Controller(Recorder(args.folder, args.refuse), hostname="127.0.0.1",
                            port=free_port(), **options)
    controller.start()
    with open(args.port_file + ".part", "w") as f:
        f.write(str(controller.port))
    os.rename(args.port_file + ".part", args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: None)
    signal.pause()
    controller.stop()


if __name__ == "__main__":
    main()
