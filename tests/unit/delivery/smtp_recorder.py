#!/usr/bin/python3
"""A small SMTP server on 127.0.0.1 for the delivery tests.

Every accepted message is stored as <folder>/<n>.eml (the bytes as they
arrived) with <folder>/<n>.json (envelope sender, recipients, login), and
every command it heard is a line of <folder>/commands.log. The port it
listens on is written to --port-file once it accepts connections. Runs until
SIGTERM.

It misbehaves on request, the way real servers do: it refuses an address for
good (550) or once for now (450), closes the connection at an address's first
RCPT, answers 421 and closes after a number of messages on one connection,
or never answers the end of an address's message.
"""
import asyncio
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
    def __init__(self, folder, args):
        self.folder = folder
        self.refused = set(args.refuse)
        self.deferred = set(args.defer)
        self.dropped = set(args.drop)
        self.stalled = set(args.stall_data)
        self.busy_after = args.busy_after
        self.count = 0

    def log(self, line):
        with open(os.path.join(self.folder, "commands.log"), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.log("EHLO")
        session.host_name = hostname
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.log("MAIL " + address)
        accepted = getattr(session, "accepted", 0)
        if self.busy_after and accepted >= self.busy_after:
            server.transport.close()
            return "421 4.7.0 Too many messages on one connection, closing"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.log("RCPT " + address)
        if address in self.refused:
            return "550 5.1.1 <%s>: no such mailbox here" % address
        if address in self.deferred:
            self.deferred.discard(address)
            return "450 4.2.1 <%s>: mailbox busy, try again later" % address
        if address in self.dropped:
            self.dropped.discard(address)
            server.transport.abort()
            return "250 OK"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_RSET(self, server, session, envelope):
        self.log("RSET")
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.log("QUIT")
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        self.log("DATA")
        if self.stalled.intersection(envelope.rcpt_tos):
            await asyncio.sleep(3600)
        session.accepted = getattr(session, "accepted", 0) + 1
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        login = session.auth_data.login.decode() if session.authenticated else None
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login}, f, ensure_ascii=False)
        # The message appears only once it is complete.
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--defer", action="append", default=[])
    parser.add_argument("--drop", action="append", default=[])
    parser.add_argument("--stall-data", action="append", default=[])
    parser.add_argument("--busy-after", type=int, default=0)
    parser.add_argument("--smtputf8", action="store_true")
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

    # The controller would offer SMTPUTF8 unless told.
    options.update(enable_SMTPUTF8=args.smtputf8)
    controller = Controller(Recorder(args.folder, args), hostname="127.0.0.1",
                            port=free_port(), **options)
    controller.start()
    with open(args.port_file + ".part", "w") as f:
        f.write(str(controller.port))
    os.rename(args.port_file + ".part", args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: None)
    signal.pause()
    # Every message is on disk already; a stalled answer is not waited for.
    os._exit(0)


if __name__ == "__main__":
    main()
