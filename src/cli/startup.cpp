// The host's start-up on Linux: the platform, the two engines under their
// ProgIDs, and the application folder.
#include "cli/app_folder.h"
#include "cli/verbs.h"
#include "data/dbengine.h"
#include "dbengine/sqlite_engine.h"
#include "platform/platform.h"
#include "posix/posix_platform.h"
#include "report/engine.h"
#include "report/sql_text.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/report_engine_factory.h"
#include "reportengine/reporter.h"

namespace qm::cli {

namespace {

// The message the component showed as one line: "Start ADO: 3024 - Could
// not find file '…'." (the caption, then the text without its heading).
std::string OneLine(const Text& caption, const Text& text) {
  static constexpr char16_t kHeading[] = u"General Errors...";
  std::string line = ToUtf8(caption) + ":";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == Text::npos) end = text.size();
    const TextView part = TextView(text).substr(start, end - start);
    if (!part.empty() && part != kHeading) line += " " + ToUtf8(part);
    start = end + 1;
  }
  return line;
}

// The component shows its failures and carries on; the command counts them
// so that a run that met one does not end as a plain success.
class CountingDialog : public platform::MessageDialog {
 public:
  explicit CountingDialog(platform::MessageDialog& shown) : shown_(shown) {}
  void Show(const Text& text, const Text& caption) override {
    ++count;
    // A box under the application's own title says how the database was
    // found; the failures carry their context as the caption.
    if (first.empty() && caption != platform::kApplicationTitle) first = OneLine(caption, text);
    shown_.Show(text, caption);
  }
  int count = 0;
  std::string first;

 private:
  platform::MessageDialog& shown_;
};

CountingDialog* counting = nullptr;

}  // namespace

int ReportedFailures() { return counting ? counting->count : 0; }

std::string FirstReportedFailure() { return counting ? counting->first : std::string(); }

std::string OutputFolder(const Arguments& args) {
  const std::string folder = args.Option("--output");
  return folder.empty() ? reportengine::DeliveryConfig{}.outputDir : folder;
}

void StartHost(const Arguments& args,
               std::shared_ptr<const reportengine::DeliveryOverrides> delivery) {
  posix::PosixPlatform& host = posix::InstallPosixPlatform();
  static CountingDialog dialog(*platform::Current().messages);
  counting = &dialog;
  platform::Platform installed = platform::Current();
  installed.messages = &dialog;
  platform::Install(installed);
  if (!delivery) delivery = std::make_shared<reportengine::DeliveryOverrides>();
  // The environment is read as each engine is made, so that what the
  // command learns late (the print job's title) is in place by then. Every
  // engine of the run reports on the one progress line.
  std::shared_ptr<reportengine::Reporter> reporter = reportengine::StandardErrorReporter();
  host.objects.Register(report::kEngineProgId, [delivery, reporter] {
    return reportengine::CreateReportEngine(
        reportengine::DeliveryConfig::FromEnvironment(*delivery), reporter);
  });
  host.objects.Register(data::kDbEngineProgId, [] {
    return dbengine::CreateSqliteEngine(platform::UserLocale(), report::ReportLookups());
  });
  if (const auto folder = ChooseAppFolder(args, ToUtf8(host.component.Folder())))
    host.component.SetFolder(FromUtf8(*folder));
}

}  // namespace qm::cli
