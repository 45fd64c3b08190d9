// The host's start-up on Linux: the platform, the two engines under their
// ProgIDs, and the application folder.
#include "cli/app_folder.h"
#include "cli/verbs.h"
#include "data/dbengine.h"
#include "dbengine/sqlite_engine.h"
#include "platform/platform.h"
#include "posix/posix_platform.h"
#include "report/engine.h"
#include "reportengine/report_engine_factory.h"

namespace qm::cli {

namespace {

// The component shows its failures and carries on; the command counts them
// so that a run that met one does not end as a plain success.
class CountingDialog : public platform::MessageDialog {
 public:
  explicit CountingDialog(platform::MessageDialog& shown) : shown_(shown) {}
  void Show(const Text& text, const Text& caption) override {
    ++count;
    shown_.Show(text, caption);
  }
  int count = 0;

 private:
  platform::MessageDialog& shown_;
};

CountingDialog* counting = nullptr;

}  // namespace

int ReportedFailures() { return counting ? counting->count : 0; }

void StartHost(const Arguments& args) {
  posix::PosixPlatform& host = posix::InstallPosixPlatform();
  static CountingDialog dialog(*platform::Current().messages);
  counting = &dialog;
  platform::Platform installed = platform::Current();
  installed.messages = &dialog;
  platform::Install(installed);
  host.objects.Register(report::kEngineProgId, [] { return reportengine::CreateReportEngine(); });
  host.objects.Register(data::kDbEngineProgId,
                        [] { return dbengine::CreateSqliteEngine(platform::UserLocale()); });
  if (const auto folder = ChooseAppFolder(args, ToUtf8(host.component.Folder())))
    host.component.SetFolder(FromUtf8(*folder));
}

void AllowOnly(const Arguments& args, std::initializer_list<const char*> allowed) {
  auto allowedOption = [&](const std::string& name) {
    for (const char* option : allowed)
      if (name == option) return true;
    return false;
  };
  for (const auto& [name, value] : args.options)
    if (!allowedOption(name)) throw UsageError{args.verb + " does not take " + name};
  for (const auto& flag : args.flags)
    if (!allowedOption(flag)) throw UsageError{args.verb + " does not take " + flag};
}

}  // namespace qm::cli
