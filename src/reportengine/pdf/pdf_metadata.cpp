#include "reportengine/pdf/pdf_metadata.h"

#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

// Text as XML character data and attribute values take it.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The PDF/UA identification schema as an extension schema: an archival file
// describes each schema beyond those its readers know.
constexpr const char* kAccessibleSchema =
    "<rdf:Description rdf:about=\"\"\n"
    "  xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\"\n"
    "  xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\"\n"
    "  xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
    "<pdfaExtension:schemas><rdf:Bag>\n"
    "<rdf:li rdf:parseType=\"Resource\">\n"
    "<pdfaSchema:schema>PDF/UA identification schema</pdfaSchema:schema>\n"
    "<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>\n"
    "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n"
    "<pdfaSchema:property><rdf:Seq>\n"
    "<rdf:li rdf:parseType=\"Resource\">\n"
    "<pdfaProperty:name>part</pdfaProperty:name>\n"
    "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>\n"
    "<pdfaProperty:category>internal</pdfaProperty:category>\n"
    "<pdfaProperty:description>The part of PDF/UA the file conforms to</pdfaProperty:description>\n"
    "</rdf:li>\n"
    "</rdf:Seq></pdfaSchema:property>\n"
    "</rdf:li>\n"
    "</rdf:Bag></pdfaExtension:schemas>\n"
    "</rdf:Description>\n";

}  // namespace

std::string XmpDate(std::time_t when) {
  // The same fields as the information dictionary's date, so that both
  // always name one instant: D:20261223203500+01'00' is
  // 2026-12-23T20:35:00+01:00.
  const std::string pdf = DateString(when);
  return pdf.substr(2, 4) + "-" + pdf.substr(6, 2) + "-" + pdf.substr(8, 2) + "T" +
         pdf.substr(10, 2) + ":" + pdf.substr(12, 2) + ":" + pdf.substr(14, 2) + pdf.substr(16, 3) +
         ":" + pdf.substr(20, 2);
}

std::string XmpPacket(const MetadataFields& fields) {
  const std::string date = XmpDate(fields.created);
  std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\"\n"
      "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "  xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "  xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
  if (fields.declareArchival) xmp += "\n  xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  if (fields.declareAccessible) xmp += "\n  xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"";
  xmp += ">\n";
  if (!fields.title.empty()) {
    xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + Escaped(fields.title) +
           "</rdf:li></rdf:Alt></dc:title>\n";
  }
  xmp += "<dc:format>application/pdf</dc:format>\n";
  xmp += "<pdf:Producer>" + Escaped(fields.producer) + "</pdf:Producer>\n";
  xmp += "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n";
  xmp += "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n";
  xmp += "<xmp:MetadataDate>" + date + "</xmp:MetadataDate>\n";
  if (fields.declareArchival) {
    xmp += "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>U</pdfaid:conformance>\n";
  }
  if (fields.declareAccessible) xmp += "<pdfuaid:part>1</pdfuaid:part>\n";
  xmp += "</rdf:Description>\n";
  if (fields.declareAccessible) xmp += kAccessibleSchema;
  xmp +=
      "</rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"r\"?>";
  return xmp;
}

}  // namespace qm::reportengine::pdf
