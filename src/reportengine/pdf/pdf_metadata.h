// The document's XMP metadata packet: the same title, producer and dates as
// its information dictionary, and, for an archival file, the PDF/A-2u
// identification; for an accessible one, the PDF/UA-1 identification with
// the description of its schema that an archival reader needs for a schema
// it does not know.
#pragma once

#include <ctime>
#include <string>

namespace qm::reportengine::pdf {

struct MetadataFields {
  std::string title;  // UTF-8; no dc:title when empty
  std::string producer;
  std::time_t created = 0;         // also the modification date: a report is written once
  bool declareArchival = false;    // pdfaid:part 2, conformance U
  bool declareAccessible = false;  // pdfuaid:part 1
};

// The packet as a metadata stream holds it: UTF-8, no byte count or
// encoding in its header, read-only trailer.
std::string XmpPacket(const MetadataFields& fields);

// A date as XMP writes it, in local time with its offset:
// 2026-12-23T20:35:00+01:00. The same instant as DateString gives.
std::string XmpDate(std::time_t when);

}  // namespace qm::reportengine::pdf
