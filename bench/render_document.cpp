// Renders a document of N detail lines with wrapped notes through our report
// engine, as the report builder drives it, and prints the time per page and
// the peak resident memory:  render_document DEFINITION.rdn LINES OUTPUT_DIR
// It also prints the processor time the calling thread spent printing the
// lines (caller_cpu, seconds): the part of the work that is not overlapped
// with the layout and the writing.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "posix/posix_platform.h"
#include "reportengine/report_engine_factory.h"

namespace {

using namespace qm;

const char16_t* const kNotes[] = {
    u"",
    u"Spare keys cut.",
    u"Replaced the leaking kitchen mixer tap and the isolation valve under the sink; the old "
    u"valve had seized and was cut out. Tested for leaks after an hour.",
    u"",
    u"Annual gas safety inspection of the boiler, the hob and the flue. All appliances passed; "
    u"the certificate was e-mailed to the tenant and a copy is on file. The next inspection is "
    u"due in twelve months.",
    u"Communal stairs cleaned.",
};

void Set(report::ReportSection& section, const char16_t* field, const Text& text) {
  section.Field(Variant(field))->SetText(text);
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_document DEFINITION.rdn LINES OUTPUT_DIR\n");
    return 2;
  }
  const long lines = std::atol(argv[2]);
  posix::InstallPosixPlatform();
  try {
    reportengine::DeliveryOverrides toFiles;
    toFiles.startTarget = 1;
    toFiles.outputDir = argv[3];
    auto engine =
        reportengine::CreateReportEngine(reportengine::DeliveryConfig::FromEnvironment(toFiles));
    Text definition = FromUtf8(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const double callerStart = ThreadSeconds();
    engine->LoadDefinition(definition);
    auto header = engine->Section(Variant(u"Header"));
    Set(*header, u"Title", u"Expense Details 1 High Street");
    Set(*header, u"DateRange", u"Expenses From 01/01/2025 to 12/31/2025");
    engine->PrintSection(u"Header");
    engine->PrintSection(u"PageHeader");
    auto detail = engine->Section(Variant(u"detail"));
    for (long i = 0; i < lines; ++i) {
      Set(*detail, u"date", u"03/14/2025");
      Set(*detail, u"amount", FromUtf8(std::to_string(100 + i % 900) + ".25"));
      Set(*detail, u"group", u"REPAIR");
      Set(*detail, u"Reference", FromUtf8("INV-" + std::to_string(10000 + i)));
      Set(*detail, u"Payee", u"Kingsbridge Locksmiths");
      // The notes are printed piece by piece, as the report prints them.
      Text working = kNotes[i % 6], rest;
      if (working.empty()) engine->PrintSection(u"detail");
      while (!working.empty()) {
        engine->FitText(*detail->Field(Variant(u"Notes")), working, rest);
        Set(*detail, u"Notes", working);
        working = rest;
        engine->PrintSection(u"detail");
        detail->ClearFields();
      }
    }
    engine->PrintSection(u"ReportFooter");
    const double callerCpu = ThreadSeconds() - callerStart;
    engine->EndReport();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("lines=%ld seconds=%.3f caller_cpu=%.3f peak_mb=%.1f\n", lines, seconds, callerCpu,
                usage.ru_maxrss / 1024.0);
  } catch (const RunTimeError& failure) {
    std::fprintf(stderr, "render_document: %s\n", failure.what());
    return 1;
  }
  return 0;
}
