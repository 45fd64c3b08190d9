#include "reportengine/pdf/pdf_output_intent.h"

#include <string>

namespace qm::reportengine::pdf {

// Generated at build time from the installed profile.
extern const unsigned char kSrgbProfile[];
extern const unsigned kSrgbProfileSize;

std::string_view SrgbProfile() {
  return {reinterpret_cast<const char*>(kSrgbProfile), kSrgbProfileSize};
}

int WriteSrgbOutputIntent(PdfFile& file) {
  const int profileId = file.NewObject();
  const int intentId = file.NewObject();
  file.WriteStream(profileId, " /N 3", SrgbProfile());
  file.WriteObject(intentId,
                   "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier "
                   "(sRGB IEC61966-2.1) /RegistryName (http://www.color.org) /Info (sRGB "
                   "IEC61966-2.1) /DestOutputProfile " +
                       std::to_string(profileId) + " 0 R >>");
  return intentId;
}

}  // namespace qm::reportengine::pdf
