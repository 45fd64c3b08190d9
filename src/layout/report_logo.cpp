// Which logo bitmap the report header shows.
#include "core/error.h"
#include "platform/platform.h"
#include "report/clsReport.h"
#include "settings/registry.h"

namespace qm::report {

Text clsReport::ReportLogoFilename() {
  Text defaultPath;
  try {
    defaultPath = platform::JoinPath(platform::Self().Folder(), u"reportlogo.bmp");
    Text value = Registry::ReadSetting(u"Configure", u"ReportLogo", defaultPath);
    if (value == u"<Default>") value = defaultPath;
    // The default path is handed over whether or not the file exists; a
    // configured file must be there.
    if (!platform::Files().IsOrdinaryFile(value)) return defaultPath;
    return value;
  } catch (const RunTimeError&) {
    return defaultPath;
  }
}

}  // namespace qm::report
