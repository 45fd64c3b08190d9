#!/usr/bin/python3
"""The expense report built with ReportLab, for comparison with ours.

Reads the same property database and the same definition file, and prints
the same sections: per property the header with the letterhead, the column
captions, one line per taxable expense of the period (long notes wrapped one
line per printed piece, the other fields on the first line only), a footer
with the total, a new page per property, and a section that does not fit on
the rest of the page starts the next one.

    peer_report.py DATABASE DEFINITION OUT.pdf FROM TO [LOGO]

FROM and TO are ISO dates. DEFINITION "-" stands for the layout below, the
expense report's columns on an A4 page, for runs without a definition file. Only taxable expenses are listed, as our command
lists them without --tax.
"""

import datetime
import os
import shlex
import sqlite3
import subprocess
import sys

from reportlab.lib.utils import simpleSplit
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

TWIPS_PER_POINT = 20.0
PAGE_SIZES = {"a4": (11906, 16838), "letter": (12240, 15840)}
OLE_EPOCH = datetime.date(1899, 12, 30).toordinal()


DEFAULT_DEFINITION = """
page A4 portrait margins=12.7mm
section Header height=1800
  field Title      top=0    left=0    width=8400 height=360 size=14 bold
  field reportlogo kind=image top=0 left=8640 width=1800 height=1080
  field DateRange  top=720  left=0    width=8400 height=240
  field Square     kind=box top=1080 left=885 width=8100 height=480
end
section PageHeader height=300
  field h1   top=0 left=0    width=1100 height=240 size=9 bold caption="Date"
  field h2   top=0 left=1150 width=1100 height=240 size=9 bold caption="Amount" align=1
  field h3   top=0 left=2350 width=900  height=240 size=9 bold caption="Group"
  field h4   top=0 left=3300 width=1300 height=240 size=9 bold caption="Reference"
  field h5   top=0 left=4650 width=2000 height=240 size=9 bold caption="Payee"
  field h6   top=0 left=6700 width=3000 height=240 size=9 bold caption="Notes"
  field rule kind=line top=270 left=0 width=10400 height=0 pen=10
end
section detail height=240
  field date      top=0 left=0    width=1100 height=240 size=8.5
  field amount    top=0 left=1150 width=1100 height=240 size=8.5 align=right
  field group     top=0 left=2350 width=900  height=240 size=8.5
  field Reference top=0 left=3300 width=1300 height=240 size=8.5
  field Payee     top=0 left=4650 width=2000 height=240 size=8.5
  field Notes     top=0 left=6700 width=3000 height=240 size=8.5
end
section ReportFooter height=420
  field rule        kind=line top=60 left=1150 width=1100 height=0 pen=10
  field label       top=120 left=0    width=1100 height=240 bold caption="Total"
  field Reporttotal top=120 left=1150 width=1100 height=240 align=1 bold
end
"""


def twips(text):
    if text.endswith("mm"):
        return round(float(text[:-2]) * 1440 / 25.4)
    return int(text)


class Field:
    def __init__(self, name, attributes):
        self.name = name
        self.kind = attributes.get("kind", "text")
        self.top = twips(attributes.get("top", "0"))
        self.left = twips(attributes.get("left", "0"))
        self.width = twips(attributes.get("width", "0"))
        self.height = twips(attributes.get("height", "0"))
        self.align = {"0": "left", "1": "right", "2": "centre", "center": "centre"}.get(
            attributes.get("align", "0"), attributes.get("align", "left"))
        self.family = attributes.get("font", "DejaVu Sans")
        self.size = float(attributes.get("size", "10"))
        self.bold = "bold" in attributes
        self.italic = "italic" in attributes
        self.caption = attributes.get("caption", "")
        self.pen = twips(attributes.get("pen", "20"))
        self.text = ""
        self.prepared = None  # lines already broken for the text, if any
        self.font = None  # the registered ReportLab font name, set on loading


class Section:
    def __init__(self, name, height):
        self.name = name
        self.height = height
        self.fields = []

    def field(self, name):
        for field in self.fields:
            if field.name.lower() == name.lower():
                return field
        raise KeyError(name)


class Definition:
    def __init__(self, path):
        self.width, self.height = PAGE_SIZES["a4"]
        self.margins = [720] * 4  # top, right, bottom, left
        self.sections = {}
        section = None
        text = DEFAULT_DEFINITION if path == "-" else open(path, encoding="utf-8").read()
        for line in text.splitlines():
            stripped = line.strip()
            if not stripped or stripped[0] in "#;":
                continue
            words = shlex.split(stripped, comments=False, posix=True)
            if words[0] == "page":
                self._page(words[1:])
            elif words[0] == "section":
                attributes = dict(w.split("=", 1) for w in words[2:] if "=" in w)
                section = Section(words[1], twips(attributes["height"]))
                self.sections[words[1].lower()] = section
            elif words[0] == "field":
                attributes = {}
                for word in words[2:]:
                    key, _, value = word.partition("=")
                    attributes[key] = value
                section.fields.append(Field(words[1], attributes))
            elif words[0] == "end":
                section = None

    def _page(self, words):
        for word in words:
            if word.lower() in PAGE_SIZES:
                self.width, self.height = PAGE_SIZES[word.lower()]
            elif word == "landscape":
                self.width, self.height = max(self.width, self.height), min(self.width, self.height)
            elif word.startswith("margins="):
                values = [twips(v) for v in word[len("margins="):].split(",")]
                self.margins = values * 4 if len(values) == 1 else values

    def section(self, name):
        return self.sections[name.lower()]


class Fonts:
    """TrueType fonts found through fontconfig, embedded as subsets."""

    def __init__(self):
        self.names = {}

    def name(self, family, bold, italic):
        key = (family, bold, italic)
        if key not in self.names:
            pattern = family + (":bold" if bold else "") + (":italic" if italic else "")
            path = subprocess.run(["fc-match", "-f", "%{file}", pattern], check=True,
                                  capture_output=True, text=True).stdout
            name = "F%d" % len(self.names)
            pdfmetrics.registerFont(TTFont(name, path))
            self.names[key] = name
        return self.names[key]


class Document:
    """Sections printed one below the other onto pages of one PDF."""

    def __init__(self, path, definition, fonts):
        self.definition = definition
        self.fonts = fonts
        self.canvas = canvas.Canvas(
            path, pagesize=(definition.width / TWIPS_PER_POINT, definition.height / TWIPS_PER_POINT),
            pageCompression=1, invariant=1)
        self.page_height = definition.height / TWIPS_PER_POINT
        self.room = definition.height - definition.margins[0] - definition.margins[2]
        self.page_open = False
        self.break_pending = False
        self.position = 0
        self.pages = 0
        self.current_font = None
        self.line_heights = {}

    def line_metrics(self, field):
        key = (field.font, field.size)
        if key not in self.line_heights:
            ascent, descent = pdfmetrics.getAscentDescent(field.font, field.size)
            self.line_heights[key] = (ascent - descent, ascent)
        return self.line_heights[key]

    def lines_that_fit(self, field):
        line_height, _ = self.line_metrics(field)
        return max(1, int(field.height / TWIPS_PER_POINT // line_height))

    def lines(self, field, text):
        return simpleSplit(text, field.font, field.size, field.width / TWIPS_PER_POINT)

    def new_page(self):
        if self.page_open:
            self.break_pending = True

    def print_section(self, section):
        if self.page_open and (self.break_pending or self.position + section.height > self.room):
            self.canvas.showPage()
            self.current_font = None
            self.page_open = False
        if not self.page_open:
            self.page_open = True
            self.break_pending = False
            self.position = 0
            self.pages += 1
        top = self.definition.margins[0] + self.position
        left = self.definition.margins[3]
        for field in section.fields:
            self.draw(field, (left + field.left) / TWIPS_PER_POINT,
                      (top + field.top) / TWIPS_PER_POINT)
        self.position += section.height

    def draw(self, field, x, y):
        c = self.canvas
        width = field.width / TWIPS_PER_POINT
        height = field.height / TWIPS_PER_POINT
        if field.kind == "line":
            c.setLineWidth(field.pen / TWIPS_PER_POINT)
            c.line(x, self.page_height - y, x + width, self.page_height - y - height)
        elif field.kind == "box":
            c.setLineWidth(field.pen / TWIPS_PER_POINT)
            c.rect(x, self.page_height - y - height, width, height, stroke=1, fill=0)
        elif field.kind == "image":
            path = field.text or field.caption
            if path and os.path.isfile(path):
                c.drawImage(path, x, self.page_height - y - height, width, height,
                            preserveAspectRatio=True, anchor="c")
        else:
            text = field.text or field.caption
            if not text:
                return
            if self.current_font != (field.font, field.size):
                c.setFont(field.font, field.size)
                self.current_font = (field.font, field.size)
            line_height, ascent = self.line_metrics(field)
            lines = field.prepared if field.prepared is not None else self.lines(field, text)
            for i, line in enumerate(lines[:self.lines_that_fit(field)]):
                baseline = self.page_height - (y + i * line_height + ascent)
                if field.align == "right":
                    c.drawRightString(x + width, baseline, line)
                elif field.align == "centre":
                    c.drawCentredString(x + width / 2, baseline, line)
                else:
                    c.drawString(x, baseline, line)

    def finish(self):
        if self.page_open:
            self.canvas.showPage()
        self.canvas.save()


def ole_date(iso):
    return float(datetime.date.fromisoformat(iso).toordinal() - OLE_EPOCH)


def short_date(ole):
    return datetime.date.fromordinal(OLE_EPOCH + int(ole)).strftime("%d/%m/%Y")


def add_letterhead(db, header):
    """The company name and address lines at the top of the header."""
    row = db.execute("select * from options").fetchone()
    names = [d[0].lower() for d in db.execute("select * from options").description]
    options = dict(zip(names, row)) if row else {}
    lines = []
    if options.get("printaddress"):
        lines += [options.get("address3"), options.get("address2"), options.get("address1")]
    if options.get("printname"):
        lines.append(options.get("companyname"))
    try:
        width = header.field("Square").width
    except KeyError:
        width = 8100
    for number, text in enumerate(lines):
        if not text:
            continue
        header.height += 240
        for field in header.fields:
            if field.top >= 720:
                field.top += 240
        field = Field("letterhead%d" % number,
                      {"top": "720", "left": "885", "width": str(width), "height": "240",
                       "align": "2"})
        field.text = text
        header.fields.append(field)


PROPERTY_STATEMENT = (
    "select property.code, owner.email, property.address1 from property "
    "inner join owner on property.ownercode = owner.code where property.code in (%s)")
EXPENSE_STATEMENT = (
    'select expenses.taxable_yn, expenses.payee, expenses."your reference", '
    'expenses."property code", expenses.amount, expenses.description, expenses.date, '
    'expenses."expense group" from expenses left outer join glcodes '
    'on expenses."expense group" = glcodes.gl_code where expenses."property code" = ? '
    'and glcodes.type = 2 and expenses."date" >= ? and expenses."date" <= ? '
    "order by expenses.date")


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    database, definition_path, out, date_from, date_to = sys.argv[1:6]
    logo = sys.argv[6] if len(sys.argv) == 7 else ""
    db = sqlite3.connect("file:%s?mode=ro" % database, uri=True)
    definition = Definition(definition_path)
    fonts = Fonts()
    header = definition.section("Header")
    page_header = definition.section("PageHeader")
    detail = definition.section("detail")
    footer = definition.section("ReportFooter")
    add_letterhead(db, header)
    for section in definition.sections.values():
        for field in section.fields:
            field.font = fonts.name(field.family, field.bold, field.italic)

    header.field("DateRange").text = "Expenses From %s to %s" % (
        short_date(ole_date(date_from)), short_date(ole_date(date_to)))
    header.field("reportlogo").text = logo
    fields = [detail.field(n) for n in ("date", "amount", "group", "Reference", "Payee")]
    notes = detail.field("Notes")
    total_field = footer.field("Reporttotal")

    document = Document(out, definition, fonts)
    codes = [r[0] for r in db.execute("select code from property")]
    selection = ",".join("'%s'" % code.replace("'", "''") for code in codes)
    first, last = ole_date(date_from), ole_date(date_to)
    rows = 0
    properties = db.execute(PROPERTY_STATEMENT % selection).fetchall()
    started = False
    for code, _email, address1 in properties:
        total = 0.0
        property_started = False
        for taxable, payee, reference, _code, amount, description, date, group in db.execute(
                EXPENSE_STATEMENT, (code, first, last)):
            rows += 1
            if not property_started:
                if started:
                    document.new_page()
                started = property_started = True
                header.field("Title").text = "Expense Details " + (address1 or "")
                document.print_section(header)
                document.print_section(page_header)
            if not taxable:
                continue
            values = (short_date(date), "%.2f" % amount, group or "", reference or "",
                      payee or "")
            for field, value in zip(fields, values):
                field.text = value
            if not description:
                notes.text = ""
                document.print_section(detail)
            else:
                lines = document.lines(notes, description)
                per_piece = document.lines_that_fit(notes)
                for start in range(0, len(lines), per_piece):
                    notes.prepared = lines[start:start + per_piece]
                    notes.text = description
                    document.print_section(detail)
                    for field in fields:
                        field.text = ""
                notes.prepared = None
            total += amount
        if property_started:
            total_field.text = "%.2f" % total
            document.print_section(footer)
    document.finish()
    print("peer: %d rows, %d pages" % (rows, document.pages), file=sys.stderr)


if __name__ == "__main__":
    main()
