#!/usr/bin/python3
"""An SMTP server on loopback for mlkapp-send's tests.

Usage: smtp_sink.py PORT DIR. Every message it takes is kept in DIR as
N.envelope-from, N.envelope-to (one recipient a line), N.header-NAME for
From, To, Subject (decoded), Date and Message-ID, N.text (the text part),
N.attachment-name and N.attachment (decoded), N.eml (as received), then
N.done. It refuses every recipient nobody@...; it runs until SIGTERM.
"""
import email
import email.policy
import os
import signal
import sys

from aiosmtpd.controller import Controller


class Keep:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(self.folder, name), mode) as out:
            out.write(data)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # A mailbox that does not exist, for a permanent failure.
        if address.startswith("nobody@"):
            return "550 5.1.1 no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        n = str(self.count)
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.write(n + ".eml", raw)
        self.write(n + ".envelope-from", envelope.mail_from)
        self.write(n + ".envelope-to", "\n".join(envelope.rcpt_tos))
        for header in ("From", "To", "Subject", "Date", "Message-ID"):
            self.write(n + ".header-" + header, str(message.get(header, "")))
        body = message.get_body(("plain",))
        self.write(n + ".text", body.get_content() if body else "")
        for part in message.iter_attachments():
            self.write(n + ".attachment-name", part.get_filename() or "")
            self.write(n + ".attachment", part.get_payload(decode=True))
        self.write(n + ".done", "")
        return "250 OK"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    controller = Controller(Keep(folder), hostname="127.0.0.1", port=port)
    controller.start()
    print("ready", flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
