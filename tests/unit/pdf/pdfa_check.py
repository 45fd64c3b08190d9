#!/usr/bin/env python3
"""Checks a PDF structurally against the PDF/A-2u requirements that apply to
what our writer produces, from `qpdf --json` and the file's own bytes.

    pdfa_check.py FILE.pdf

Prints one line per clause, "ok CLAUSE what" or "FAIL CLAUSE what: why",
and exits 1 when any clause fails (2 when the file cannot be read). The
clauses are those of ISO 19005-2 that docs/output.md lists.
"""

import base64
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from datetime import datetime, timedelta, timezone

EOL = rb"(?:\r\n|\n|\r)"

# Every operator a content stream may use (ISO 32000-1, Annex A).
OPERATORS = set(
    "b B b* B* BDC BI BMC BT BX c cm CS cs d d0 d1 Do DP EI EMC ET EX f F f* G g gs h i ID j J "
    "K k l m M MP n q Q re RG rg ri s S SC sc SCN scn sh T* Tc Td TD Tf Tj TJ TL Tm Tr Ts Tw Tz "
    "v w W W* y ' \"".split()
)

NS = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
}


class Report:
    def __init__(self):
        self.failed = False

    def clause(self, number, what, problems):
        problems = [p for p in problems if p]
        if problems:
            self.failed = True
            shown = "; ".join(problems[:5]) + (" (and more)" if len(problems) > 5 else "")
            print(f"FAIL {number} {what}: {shown}")
        else:
            print(f"ok {number} {what}")


class Document:
    def __init__(self, path):
        self.raw = open(path, "rb").read()
        out = subprocess.run(
            ["qpdf", "--json", "--json-key=qpdf", "--json-stream-data=inline",
             "--decode-level=generalized", path],
            capture_output=True, check=False)
        if out.returncode not in (0, 3):
            raise RuntimeError(out.stderr.decode(errors="replace"))
        header, objects = json.loads(out.stdout)["qpdf"]
        self.objects = {k[4:]: v for k, v in objects.items() if k.startswith("obj:")}
        self.trailer = objects["trailer"]["value"]
        self.xref = self.read_xref(path)
        self.root = self.value(self.trailer["/Root"])

    @staticmethod
    def read_xref(path):
        """Where each object is: ("offset", bytes) or ("stream", its object stream's number)."""
        out = subprocess.run(["qpdf", "--show-xref", path], capture_output=True, check=False)
        places = {}
        for line in out.stdout.decode().splitlines():
            m = re.match(r"(\d+)/\d+: (?:uncompressed; offset = (\d+)|compressed; stream = (\d+))", line)
            if m:
                places[int(m[1])] = ("offset", int(m[2])) if m[2] else ("stream", int(m[3]))
        return places

    def entry(self, ref):
        return self.objects.get(ref, {}) if isinstance(ref, str) else {}

    def value(self, item):
        """A direct value, or what an indirect reference leads to (a stream's dictionary)."""
        if isinstance(item, str) and item.endswith(" R"):
            found = self.entry(item)
            return found["stream"]["dict"] if "stream" in found else found.get("value")
        return item

    def stream_data(self, ref):
        return base64.b64decode(self.entry(ref)["stream"].get("data", ""))

    def streams(self):
        for ref, found in self.objects.items():
            if "stream" in found:
                yield ref, found["stream"]["dict"]

    def values(self):
        """Every value in the file, walked depth first."""
        pending = [self.trailer]
        for found in self.objects.values():
            pending.append(found["stream"]["dict"] if "stream" in found else found.get("value"))
        while pending:
            item = pending.pop()
            yield item
            if isinstance(item, dict):
                pending.extend(item.values())
            elif isinstance(item, list):
                pending.extend(item)

    def pages(self):
        stack = [self.value(self.root["/Pages"])]
        while stack:
            node = stack.pop()
            if node.get("/Type") == "/Pages":
                stack.extend(self.value(kid) for kid in reversed(node["/Kids"]))
            else:
                yield node


def text_of(value):
    """A text string as qpdf's JSON gives it ("u:..." or "b:...")."""
    if isinstance(value, str) and value[:2] in ("u:", "b:"):
        return value[2:]
    return value


def pdf_date(text):
    m = re.fullmatch(r"D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(?:([+-])(\d\d)'(\d\d)'?|Z)?", text)
    if not m:
        return None
    moment = datetime(*map(int, m.groups()[:6]))
    offset = timedelta(hours=int(m[8] or 0), minutes=int(m[9] or 0))
    return moment.replace(tzinfo=timezone(-offset if m[7] == "-" else offset))


def xmp_date(text):
    try:
        return datetime.fromisoformat(text)
    except (TypeError, ValueError):
        return None


def content_tokens(data):
    """Operands and operators of a content stream: (kind, value) pairs."""
    i, n = 0, len(data)
    while i < n:
        c = data[i:i + 1]
        if c in b" \t\r\n\f\x00":
            i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in b"\r\n":
                i += 1
        elif c == b"(":
            depth, i, out = 1, i + 1, bytearray()
            while i < n and depth:
                ch = data[i]
                if ch == 0x5C:  # backslash
                    nxt = data[i + 1:i + 2]
                    if nxt in b"01234567" and nxt:
                        m = re.match(rb"[0-7]{1,3}", data[i + 1:i + 4])
                        out.append(int(m[0], 8) & 0xFF)
                        i += 1 + len(m[0])
                        continue
                    out += {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b",
                            b"f": b"\f"}.get(nxt, nxt)
                    i += 2
                    continue
                if ch == 0x28:
                    depth += 1
                elif ch == 0x29:
                    depth -= 1
                    if depth == 0:
                        break
                out.append(ch)
                i += 1
            yield "string", bytes(out)
            i += 1
        elif c == b"<" and data[i:i + 2] == b"<<":
            yield "open", None
            i += 2
        elif c == b">" and data[i:i + 2] == b">>":
            yield "close", None
            i += 2
        elif c == b"<":
            end = data.index(b">", i)
            digits = re.sub(rb"\s", b"", data[i + 1:end])
            yield "hexstring", (digits + b"0" * (len(digits) % 2))
            i = end + 1
        elif c in b"[]":
            yield c.decode(), None
            i += 1
        elif c == b"/":
            m = re.match(rb"/[^\s/\[\]()<>{}%]*", data[i:])
            yield "name", m[0]
            i += len(m[0])
        else:
            m = re.match(rb"[^\s/\[\]()<>{}%]+", data[i:])
            word = m[0]
            i += len(word)
            if re.fullmatch(rb"[+-]?(\d+\.?\d*|\.\d+)", word):
                yield "number", word
            else:
                yield "operator", word.decode("latin-1")


def check_file_structure(doc, report):
    raw = doc.raw
    header = re.match(rb"%PDF-1\.([0-7])" + EOL + rb"%([\x80-\xff]{4,})", raw)
    report.clause("6.1.2", "file header", [None if header else "not %PDF-1.0..7 and a binary comment"])

    problems = []
    ids = doc.trailer.get("/ID")
    if not (isinstance(ids, list) and len(ids) == 2):
        problems.append("no /ID in the trailer")
    if "/Encrypt" in doc.trailer:
        problems.append("the trailer has /Encrypt")
    end = raw.rfind(b"%%EOF")
    if end < 0 or not re.fullmatch(EOL + b"?", raw[end + 5:]):
        problems.append("bytes after the last %%EOF")
    report.clause("6.1.3", "file trailer", problems)

    start = re.search(rb"startxref" + EOL + rb"(\d+)", raw[raw.rfind(b"startxref"):])
    offset = int(start[1]) if start else -1
    problems = []
    table = re.match(rb"xref" + EOL + rb"\d+ \d+" + EOL, raw[offset:]) if offset >= 0 else None
    stream = re.match(rb"(\d+) 0 obj", raw[offset:]) if offset >= 0 else None
    if stream and not table:
        # A cross-reference stream: the trailer's entries are its own.
        entries = doc.value(stream[1].decode() + " 0 R") or {}
        if entries.get("/Type") != "/XRef":
            problems.append("startxref leads to an object that is not a cross-reference stream")
        for key in ("/Root", "/Size", "/ID"):
            if key not in entries:
                problems.append(f"the cross-reference stream has no {key}")
    elif not table:
        problems.append("malformed xref section")
    for number, place in doc.xref.items():
        if place[0] == "offset" and not re.match(rb"%d \d+ obj" % number, raw[place[1]:]):
            problems.append(f"object {number} is not at its offset {place[1]}")
        elif place[0] == "stream" and doc.value(f"{place[1]} 0 R").get("/Type") != "/ObjStm":
            problems.append(f"object {number} is in {place[1]}, not an object stream")
    report.clause("6.1.4", "cross-reference table", problems)

    problems = []
    for value in doc.values():
        if isinstance(value, str) and value.startswith("b:") and len(value[2:]) % 2:
            problems.append("odd hex string")
    report.clause("6.1.6", "hexadecimal strings", problems)

    problems = []
    for m in re.finditer(rb"stream(\r\n|\n|\r)?", raw):
        if raw[m.start() - 3:m.start()] == b"end":
            continue
        if m[1] not in (b"\r\n", b"\n"):
            problems.append(f"'stream' at byte {m.start()} is not followed by CRLF or LF")
            continue
        head = raw[raw.rfind(b"obj", 0, m.start()):m.start()]
        length = re.findall(rb"/Length (\d+)(?! \d+ R)", head)
        if not length:
            problems.append(f"the stream at byte {m.start()} has no direct /Length")
            continue
        after = m.end() + int(length[-1])
        if not re.match(EOL + rb"endstream", raw[after:after + 12]):
            problems.append(f"the stream at byte {m.start()} is not /Length long")
    for ref, entries in doc.streams():
        for key in ("/F", "/FFilter", "/FDecodeParms"):
            if key in entries:
                problems.append(f"{ref} has {key}")
    report.clause("6.1.7.1", "stream objects", problems)

    problems = []
    for ref, entries in doc.streams():
        filters = entries.get("/Filter", [])
        for name in filters if isinstance(filters, list) else [filters]:
            if name in ("/LZWDecode", "/Crypt"):
                problems.append(f"{ref} uses {name}")
    report.clause("6.1.7.2", "stream filters", problems)

    headers = re.findall(rb"(?:^|[\r\n])(\d+)(\s+)(\d+)(\s+)obj\b", raw)
    problems = [f"object {h[0].decode()}: not single spaces" for h in headers
                if h[1] != b" " or h[3] != b" "]
    endobj = len(re.findall(EOL + rb"endobj", raw))
    uncompressed = sum(1 for place in doc.xref.values() if place[0] == "offset")
    if len(headers) != uncompressed or endobj < len(headers):
        problems.append("objects without a well-formed 'N G obj' ... 'endobj'")
    report.clause("6.1.9", "indirect objects", problems)

    problems = []
    for value in doc.values():
        if isinstance(value, bool):
            continue
        if isinstance(value, int) and not -2**31 <= value <= 2**31 - 1:
            problems.append(f"integer {value}")
        elif isinstance(value, float) and abs(value) > 3.403e38:
            problems.append(f"real {value}")
        elif isinstance(value, str) and value.startswith("/") and len(value[1:].encode()) > 127:
            problems.append(f"name {value[:20]}... longer than 127 bytes")
        elif isinstance(value, str) and value[:2] in ("u:", "b:"):
            size = len(value[2:]) // 2 if value[:2] == "b:" else len(value[2:].encode("utf-16-be"))
            if size > 32767:
                problems.append("a string longer than 32767 bytes")
    if len(doc.objects) > 8388607:
        problems.append("more than 8,388,607 indirect objects")
    report.clause("6.1.13", "implementation limits", problems)


def output_intent_colours(doc):
    """The number of colour components of the PDF/A output intent's profile, or an error."""
    intents = [doc.value(i) for i in doc.value(doc.root.get("/OutputIntents", [])) or []]
    pdfa = [i for i in intents if i.get("/S") == "/GTS_PDFA1"]
    if not pdfa:
        return None, "no /GTS_PDFA1 output intent"
    profiles = {i.get("/DestOutputProfile") for i in pdfa}
    if len(profiles) != 1 or None in profiles:
        return None, "the PDF/A output intents do not share one /DestOutputProfile"
    ref = profiles.pop()
    icc = doc.stream_data(ref)
    if len(icc) < 128 or icc[36:40] != b"acsp":
        return None, "the output profile is not an ICC profile"
    components = {b"GRAY": 1, b"RGB ": 3, b"CMYK": 4}.get(icc[16:20])
    if icc[12:16] not in (b"prtr", b"mntr"):
        return None, "the output profile is neither a printer nor a monitor profile"
    if icc[8] > 4:
        return None, f"ICC version {icc[8]} is newer than 4"
    if components is None or doc.value(ref).get("/N") != components:
        return None, "the profile's /N does not match its colour space"
    return components, None


def check_graphics(doc, report):
    components, problem = output_intent_colours(doc)
    report.clause("6.2.3", "output intent", [problem])

    problems, operators = [], set()
    for page, data in page_contents(doc):
        for kind, word in content_tokens(data):
            if kind == "operator":
                operators.add(word)
    unknown = operators - OPERATORS
    if unknown:
        problems.append("operators " + ", ".join(sorted(unknown)))
    report.clause("6.2.2", "content stream operators", problems)
    report.clause("6.1.10", "inline images", ["an inline image (BI)" if "BI" in operators else None])

    problems = []
    uses_rgb = bool(operators & {"rg", "RG"})
    uses_cmyk = bool(operators & {"k", "K"})
    for ref, entries in doc.streams():
        space = entries.get("/ColorSpace")
        uses_rgb |= space == "/DeviceRGB"
        uses_cmyk |= space == "/DeviceCMYK"
    if uses_rgb and components != 3:
        problems.append("DeviceRGB without an RGB output intent")
    if uses_cmyk and components != 4:
        problems.append("DeviceCMYK without a CMYK output intent")
    if (operators & {"g", "G"}) and components is None:
        problems.append("DeviceGray without an output intent")
    report.clause("6.2.4.3", "device colour spaces", problems)

    problems = []
    for ref, entries in doc.streams():
        if entries.get("/Subtype") != "/Image":
            continue
        if "/Alternates" in entries or "/OPI" in entries:
            problems.append(f"{ref} has /Alternates or /OPI")
        if entries.get("/Interpolate") is True:
            problems.append(f"{ref} is interpolated")
    report.clause("6.2.8", "images", problems)


def page_contents(doc):
    for page in doc.pages():
        contents = page.get("/Contents", [])
        for ref in contents if isinstance(contents, list) else [contents]:
            yield page, doc.stream_data(ref)


def to_unicode_map(doc, font):
    """Code to text of a font's ToUnicode CMap (bfchar entries and bfranges)."""
    if "/ToUnicode" not in font:
        return None
    cmap = doc.stream_data(font["/ToUnicode"]).decode("latin-1")
    mapping = {}
    for block in re.findall(r"beginbfchar(.*?)endbfchar", cmap, re.S):
        for code, text in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>", block):
            mapping[int(code, 16)] = bytes.fromhex(text).decode("utf-16-be", "replace")
    for block in re.findall(r"beginbfrange(.*?)endbfrange", cmap, re.S):
        for low, high, text in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            base = int(text, 16)
            for offset in range(int(low, 16), int(high, 16) + 1):
                mapping[offset] = chr(base + offset - int(low, 16))
    return mapping


def shown_codes(doc, page):
    """Per font resource name, the two-byte codes the page's text operators show."""
    shown = {}
    font = None
    for _, data in [(page, d) for p, d in page_contents(doc) if p is page]:
        operands = []
        for kind, word in content_tokens(data):
            if kind != "operator":
                operands.append((kind, word))
                continue
            if word == "Tf" and len(operands) >= 2:
                font = operands[-2][1].decode()
            elif word in ("Tj", "TJ", "'", '"'):
                for k, text in operands:
                    raw = bytes.fromhex(text.decode()) if k == "hexstring" else text
                    if k in ("string", "hexstring"):
                        codes = shown.setdefault(font, set())
                        codes.update(int.from_bytes(raw[i:i + 2], "big") for i in range(0, len(raw) - 1, 2))
            operands = []
    return shown


def check_fonts(doc, report):
    embedded, cid_maps, unicode_problems, notdef = [], [], [], []
    seen = {}
    for number, page in enumerate(doc.pages(), 1):
        resources = doc.value(page.get("/Resources", {})) or {}
        fonts = doc.value(resources.get("/Font", {})) or {}
        codes = shown_codes(doc, page)
        for name, ref in fonts.items():
            font = doc.value(ref)
            descendants = [doc.value(d) for d in doc.value(font.get("/DescendantFonts", [])) or []]
            for program in descendants or [font]:
                descriptor = doc.value(program.get("/FontDescriptor", {})) or {}
                if not any(k in descriptor for k in ("/FontFile", "/FontFile2", "/FontFile3")):
                    embedded.append(f"{font.get('/BaseFont')} is not embedded")
                if program.get("/Subtype") == "/CIDFontType2" and "/CIDToGIDMap" not in program:
                    cid_maps.append(f"{font.get('/BaseFont')} has no /CIDToGIDMap")
            if ref not in seen:
                seen[ref] = to_unicode_map(doc, font)
            mapping = seen[ref]
            if mapping is None:
                unicode_problems.append(f"{font.get('/BaseFont')} has no /ToUnicode")
                continue
            for code in sorted(codes.get(name, ())):
                text = mapping.get(code)
                if code == 0 and font.get("/Subtype") == "/Type0":
                    notdef.append(f"page {number} shows the missing glyph of {font.get('/BaseFont')}")
                if not text or any(c in "\x00\ufeff\ufffe" for c in text):
                    unicode_problems.append(f"page {number}: glyph {code} of {name} reads as no character")
    report.clause("6.2.11.3.2", "CIDToGIDMap of TrueType CID fonts", cid_maps)
    report.clause("6.2.11.4.1", "embedded font programs", embedded)
    report.clause("6.2.11.7", "every glyph shown maps to Unicode (level U)", unicode_problems)
    report.clause("6.2.11.8", "no .notdef glyph shown", notdef)


def check_actions(doc, report):
    problems = []
    if "/AA" in doc.root:
        problems.append("the catalog has /AA")
    if any("/AA" in page for page in doc.pages()):
        problems.append("a page has /AA")
    for value in doc.values():
        if isinstance(value, dict) and value.get("/S") in ("/JavaScript", "/Launch", "/Sound", "/Movie",
                                                          "/ResetForm", "/ImportData"):
            problems.append(f"a {value['/S']} action")
    report.clause("6.5", "actions", problems)


def check_metadata(doc, report):
    ref = doc.root.get("/Metadata")
    entries = doc.value(ref) if ref else None
    if not entries or entries.get("/Type") != "/Metadata" or entries.get("/Subtype") != "/XML":
        report.clause("6.6.2.1", "metadata stream", ["the catalog has no /Metadata XML stream"])
        report.clause("6.6.4", "PDF/A identification", ["no metadata"])
        report.clause("6.6", "information dictionary matches the metadata", ["no metadata"])
        return
    packet = doc.stream_data(ref)
    problems = []
    begin = re.match(rb"<\?xpacket ([^?]*)\?>", packet)
    if not begin or re.search(rb"\b(bytes|encoding)=", begin[1]):
        problems.append("the packet header is missing or has bytes= or encoding=")
    try:
        tree = ElementTree.fromstring(re.sub(rb"<\?xpacket[^?]*\?>", b"", packet))
    except ElementTree.ParseError as error:
        report.clause("6.6.2.1", "metadata stream", [f"not well-formed XML: {error}"])
        return
    report.clause("6.6.2.1", "metadata stream", problems)

    def prop(prefix, name):
        tag = f"{{{NS[prefix]}}}{name}"
        for description in tree.iter(f"{{{NS['rdf']}}}Description"):
            if tag in description.attrib:
                return description.attrib[tag]
            found = description.find(f"{prefix}:{name}", NS)
            if found is not None:
                alt = found.find("rdf:Alt/rdf:li", NS)
                return (alt if alt is not None else found).text or ""
        return None

    part, conformance = prop("pdfaid", "part"), prop("pdfaid", "conformance")
    report.clause("6.6.4", "PDF/A identification", [
        None if part == "2" else f"pdfaid:part is {part!r}, not 2",
        None if conformance == "U" else f"pdfaid:conformance is {conformance!r}, not U"])

    info = doc.value(doc.trailer.get("/Info")) or {}
    problems = []
    for key, prefix, name in (("/Title", "dc", "title"), ("/Producer", "pdf", "Producer")):
        if key in info and text_of(info[key]) != prop(prefix, name):
            problems.append(f"{key} {text_of(info[key])!r} is {prefix}:{name} {prop(prefix, name)!r}")
    for key, name in (("/CreationDate", "CreateDate"), ("/ModDate", "ModifyDate")):
        if key in info:
            ours, theirs = pdf_date(text_of(info[key])), xmp_date(prop("xmp", name))
            if ours is None or theirs is None or ours != theirs:
                problems.append(f"{key} {text_of(info[key])!r} is xmp:{name} {prop('xmp', name)!r}")
    report.clause("6.6", "information dictionary matches the metadata", problems)


def main():
    if len(sys.argv) != 2:
        print("usage: pdfa_check.py FILE.pdf", file=sys.stderr)
        return 2
    try:
        doc = Document(sys.argv[1])
    except (OSError, RuntimeError, ValueError, KeyError) as error:
        print(f"pdfa_check: cannot read {sys.argv[1]}: {error}", file=sys.stderr)
        return 2
    report = Report()
    check_file_structure(doc, report)
    check_graphics(doc, report)
    check_fonts(doc, report)
    check_actions(doc, report)
    check_metadata(doc, report)
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
