#!/usr/bin/env python3
"""Checks a tagged PDF structurally against the PDF/UA-1 requirements that can
be checked without reading its text as a person would, from `qpdf --json`.

    pdfua_check.py FILE.pdf

Prints one line per clause, "ok CLAUSE what" or "FAIL CLAUSE what: why",
and exits 1 when any clause fails (2 when the file cannot be read). The
clauses are those of ISO 14289-1 that docs/output.md lists.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfa_check import Document, Report, check_fonts, content_tokens, text_of  # noqa: E402

NS = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "pdfuaid": "http://www.aiim.org/pdfua/ns/id/",
    "pdfaExtension": "http://www.aiim.org/pdfa/ns/extension/",
    "pdfaSchema": "http://www.aiim.org/pdfa/ns/schema#",
    "pdfaProperty": "http://www.aiim.org/pdfa/ns/property#",
}

# The standard structure types of ISO 32000-1, 14.8.4.
STANDARD_TYPES = set(
    "Document Part Art Sect Div BlockQuote Caption TOC TOCI Index NonStruct Private P H H1 H2 "
    "H3 H4 H5 H6 L LI Lbl LBody Table TR TH TD THead TBody TFoot Span Quote Note Reference "
    "BibEntry Code Link Annot Ruby RB RT RP Warichu WT WP Figure Formula Form".split())
TABLE_GROUPS = {"Table", "THead", "TBody", "TFoot"}

# Operators that put marks on the page.
PAINTING = {"Tj", "TJ", "'", '"', "S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "Do", "sh", "EI"}


def page_refs(doc):
    """The pages' references and dictionaries, in order."""
    stack = [doc.root["/Pages"]]
    while stack:
        ref = stack.pop()
        node = doc.value(ref)
        if node.get("/Type") == "/Pages":
            stack.extend(reversed(node["/Kids"]))
        else:
            yield ref, node


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


class Tree:
    """The structure tree: each element's type, parent and kids, and where
    each marked-content item belongs."""

    def __init__(self, doc):
        self.doc = doc
        self.types = {}       # element reference: its type without the slash
        self.parents = {}     # element reference: its parent's reference
        self.order = []       # elements, depth first
        self.content = {}     # (page reference, MCID): element reference
        self.problems = []
        root_ref = doc.root.get("/StructTreeRoot")
        self.root = doc.value(root_ref) if root_ref else None
        if not self.root:
            return
        pending = [(kid, root_ref) for kid in reversed(as_list(self.root.get("/K")))]
        while pending:
            ref, parent = pending.pop()
            element = doc.value(ref)
            if not isinstance(element, dict) or "/S" not in element:
                self.problems.append(f"{ref}: a kid of {parent} that is no structure element")
                continue
            if ref in self.types:
                self.problems.append(f"{ref} is in the tree twice")
                continue
            self.types[ref] = element["/S"][1:]
            self.parents[ref] = parent
            self.order.append(ref)
            if element.get("/P") != parent:
                self.problems.append(f"{ref}'s /P is {element.get('/P')}, not {parent}")
            children = []
            for kid in as_list(element.get("/K")):
                if isinstance(kid, int):
                    self.add_content(ref, element.get("/Pg"), kid)
                elif isinstance(kid, dict) and kid.get("/Type") == "/MCR":
                    self.add_content(ref, kid.get("/Pg", element.get("/Pg")), kid.get("/MCID"))
                elif isinstance(kid, str) and kid.endswith(" R"):
                    children.append((kid, ref))
                else:
                    self.problems.append(f"{ref} has a kid {kid!r} of no known kind")
            pending.extend(reversed(children))

    def add_content(self, element, page, mcid):
        if page is None:
            self.problems.append(f"{element} has marked content {mcid} but no /Pg")
        elif (page, mcid) in self.content:
            self.problems.append(f"marked content {mcid} of {page} belongs to two elements")
        else:
            self.content[(page, mcid)] = element


def metadata_tree(doc):
    ref = doc.root.get("/Metadata")
    if not ref:
        return None
    packet = doc.stream_data(ref)
    try:
        return ElementTree.fromstring(re.sub(rb"<\?xpacket[^?]*\?>", b"", packet))
    except ElementTree.ParseError:
        return None


def check_identification(doc, report, xmp):
    problems = []
    if xmp is None:
        problems.append("no well-formed XMP metadata")
    else:
        parts = [e.text for e in xmp.iter(f"{{{NS['pdfuaid']}}}part")]
        parts += [d.attrib[f"{{{NS['pdfuaid']}}}part"] for d in xmp.iter(f"{{{NS['rdf']}}}Description")
                  if f"{{{NS['pdfuaid']}}}part" in d.attrib]
        if parts != ["1"]:
            problems.append(f"pdfuaid:part is {parts!r}, not ['1']")
        # An archival reader knows the schema only from its description.
        declared = False
        for schema in xmp.iter(f"{{{NS['rdf']}}}li"):
            uri = schema.find("pdfaSchema:namespaceURI", NS)
            prefix = schema.find("pdfaSchema:prefix", NS)
            if uri is None or uri.text != NS["pdfuaid"] or prefix is None or prefix.text != "pdfuaid":
                continue
            names = {(p.findtext("pdfaProperty:name", None, NS),
                      p.findtext("pdfaProperty:valueType", None, NS),
                      p.findtext("pdfaProperty:category", None, NS))
                     for p in schema.iterfind("pdfaSchema:property/rdf:Seq/rdf:li", NS)}
            declared = ("part", "Integer", "internal") in names
        if not declared:
            problems.append("no extension schema describes pdfuaid:part")
    report.clause("5", "PDF/UA identification", problems)


def check_document(doc, report, xmp):
    problems = []
    mark_info = doc.value(doc.root.get("/MarkInfo")) or {}
    if mark_info.get("/Marked") is not True:
        problems.append("/MarkInfo /Marked is not true")
    preferences = doc.value(doc.root.get("/ViewerPreferences")) or {}
    if preferences.get("/DisplayDocTitle") is not True:
        problems.append("/ViewerPreferences /DisplayDocTitle is not true")
    titles = [li.text for li in xmp.iterfind(".//dc:title/rdf:Alt/rdf:li", NS)] if xmp is not None else []
    if not any(t and t.strip() for t in titles):
        problems.append("no dc:title in the metadata")
    if "/StructTreeRoot" not in doc.root:
        problems.append("no structure tree")
    report.clause("7.1", "marked, titled, with a structure tree", problems)


def check_content(doc, report, tree):
    """Every painting operator lies in decoration or in marked content that
    the tree holds; every marked content the tree holds is on its page."""
    problems, seen = [], set()
    parent_tree = number_tree(doc, tree.root.get("/ParentTree")) if tree.root else {}
    for number, (ref, page) in enumerate(page_refs(doc), 1):
        contents = as_list(page.get("/Contents"))
        data = b"\n".join(doc.stream_data(c) for c in contents)
        parents = doc.value(parent_tree.get(page.get("/StructParents"))) or []
        stack, operands, unmarked = [], [], 0
        for kind, word in content_tokens(data):
            if kind != "operator":
                operands.append((kind, word))
                continue
            if word in ("BMC", "BDC"):
                names = [w for k, w in operands if k == "name"]
                mcid = None
                for i, (k, w) in enumerate(operands[:-1]):
                    if k == "name" and w == b"/MCID" and operands[i + 1][0] == "number":
                        mcid = int(operands[i + 1][1])
                artifact = bool(names) and names[0] == b"/Artifact"
                stack.append((artifact, mcid))
                if mcid is not None:
                    if any(m is not None for _, m in stack[:-1]):
                        problems.append(f"page {number}: marked content {mcid} inside other marked content")
                    element = tree.content.get((ref, mcid))
                    if element is None:
                        problems.append(f"page {number}: marked content {mcid} belongs to no element")
                    elif mcid >= len(parents) or parents[mcid] != element:
                        problems.append(f"page {number}: the parent tree does not lead {mcid} to {element}")
                    seen.add((ref, mcid))
            elif word == "EMC":
                if not stack:
                    problems.append(f"page {number}: EMC without a marked sequence")
                else:
                    stack.pop()
            elif word in PAINTING and not any(a or m is not None for a, m in stack):
                unmarked += 1
            operands = []
        if stack:
            problems.append(f"page {number}: a marked sequence is not closed")
        if unmarked:
            problems.append(f"page {number}: {unmarked} drawings neither tagged nor decoration")
    for page, mcid in sorted(set(tree.content) - seen):
        problems.append(f"{tree.content[(page, mcid)]}'s marked content {mcid} is not on {page}")
    report.clause("7.1", "every page's content tagged or decoration", tree.problems + problems)


def number_tree(doc, ref):
    """A number tree's keys and values."""
    found, pending = {}, [ref]
    while pending:
        node = doc.value(pending.pop()) or {}
        nums = node.get("/Nums", [])
        found.update(zip(nums[::2], nums[1::2]))
        pending.extend(node.get("/Kids", []))
    return found


def check_types(doc, report, tree):
    role_map = doc.value(tree.root.get("/RoleMap")) if tree.root else None
    mapped = {k[1:] for k in (role_map or {})}
    unknown = sorted({t for t in tree.types.values() if t not in STANDARD_TYPES | mapped})
    report.clause("7.1", "standard structure types", [f"type {t}" for t in unknown])


def check_language(doc, report):
    language = text_of(doc.root.get("/Lang"))
    ok = isinstance(language, str) and re.fullmatch(r"[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*", language)
    report.clause("7.2", "natural language", [None if ok else f"/Lang is {language!r}"])


def check_figures(doc, report, tree):
    problems = []
    for ref in tree.order:
        if tree.types[ref] == "Figure":
            alt = text_of(doc.value(ref).get("/Alt"))
            if not (isinstance(alt, str) and alt.strip()):
                problems.append(f"figure {ref} has no alternative text")
            if not any(element == ref for element in tree.content.values()):
                problems.append(f"figure {ref} shows nothing")
    report.clause("7.3", "figures with alternative text", problems)


def check_headings(doc, report, tree):
    problems, level = [], 0
    for ref in tree.order:
        m = re.fullmatch(r"H([1-6])", tree.types[ref])
        if m:
            if int(m[1]) > level + 1:
                problems.append(f"{ref}: H{m[1]} after H{level}")
            level = int(m[1])
    report.clause("7.4", "headings in sequence", problems)


def check_tables(doc, report, tree):
    problems = []
    headed = set()
    for ref in tree.order:
        kind, parent = tree.types[ref], tree.parents[ref]
        parent_kind = tree.types.get(parent)
        if kind == "TR" and parent_kind not in TABLE_GROUPS:
            problems.append(f"row {ref} is in a {parent_kind}, not a table")
        if kind in ("TH", "TD") and parent_kind != "TR":
            problems.append(f"cell {ref} is in a {parent_kind}, not a row")
        if kind in ("THead", "TBody", "TFoot") and parent_kind != "Table":
            problems.append(f"{kind} {ref} is in a {parent_kind}, not a table")
        if kind == "TH":
            table = parent
            while table in tree.types and tree.types[table] != "Table":
                table = tree.parents[table]
            headed.add(table)
    for ref in tree.order:
        if tree.types[ref] == "Table" and ref not in headed:
            problems.append(f"table {ref} has no header cell")
    report.clause("7.5", "tables of rows of cells, with headers", problems)


def main():
    if len(sys.argv) != 2:
        print("usage: pdfua_check.py FILE.pdf", file=sys.stderr)
        return 2
    try:
        doc = Document(sys.argv[1])
    except (OSError, RuntimeError, ValueError, KeyError) as error:
        print(f"pdfua_check: cannot read {sys.argv[1]}: {error}", file=sys.stderr)
        return 2
    report = Report()
    xmp = metadata_tree(doc)
    tree = Tree(doc)
    check_identification(doc, report, xmp)
    check_document(doc, report, xmp)
    check_content(doc, report, tree)
    check_types(doc, report, tree)
    check_language(doc, report)
    check_figures(doc, report, tree)
    check_headings(doc, report, tree)
    check_tables(doc, report, tree)
    check_fonts(doc, report)
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
