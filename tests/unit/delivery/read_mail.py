#!/usr/bin/python3
"""Reads an Internet message the way a mail program does and writes what it
found as files in a folder, for the delivery tests to compare:

  from, to, subject (decoded), date (as a Unix time), message-id,
  mime-version, structure (the content types, one per line), body (the
  decoded text part), attachment (its decoded bytes), attachment-name,
  defects (every defect the parser noticed, one per line).
"""
import email
import email.policy
import email.utils
import os
import sys


def write(folder, name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(folder, name), mode, **({} if mode == "wb" else {"encoding": "utf-8", "newline": ""})) as f:
        f.write(data)


def main():
    path, folder = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    defects = [repr(d) for d in message.defects]
    for name in ("from", "to", "subject", "message-id", "mime-version"):
        write(folder, name, str(message.get(name, "")))
    date = message.get("date")
    write(folder, "date", str(int(email.utils.parsedate_to_datetime(date).timestamp())) if date else "")
    structure = []
    for part in message.walk():
        structure.append(part.get_content_type())
        defects += [repr(d) for d in part.defects]
        if part.get_content_type() == "text/plain":
            write(folder, "body", part.get_content())
        elif part.get_content_disposition() == "attachment":
            write(folder, "attachment", part.get_payload(decode=True))
            write(folder, "attachment-name", part.get_filename() or "")
    write(folder, "structure", "\n".join(structure))
    write(folder, "defects", "\n".join(defects))


if __name__ == "__main__":
    main()
