#!/usr/bin/python3
"""Reads every .eml of an outbox folder the way a mail program does, writes
each message's PDF attachment to DEST/<message file name>.pdf and prints one
line per message: its file name, a tab, its To address (empty without one).

  outbox_attachments.py OUTBOX DEST
"""
import email
import email.policy
import os
import sys


def main():
    outbox, dest = sys.argv[1], sys.argv[2]
    for name in sorted(os.listdir(outbox)):
        if not name.endswith(".eml"):
            continue
        with open(os.path.join(outbox, name), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        for part in message.walk():
            if part.get_content_disposition() == "attachment":
                with open(os.path.join(dest, name + ".pdf"), "wb") as out:
                    out.write(part.get_payload(decode=True))
        print(name + "\t" + str(message.get("to", "")))


if __name__ == "__main__":
    main()
