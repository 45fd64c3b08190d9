#include <string>

#include "core/error.h"
#include "core/format.h"
#include "core/variant.h"
#include "data/general.h"
#include "platform/platform.h"

namespace qm::General {

namespace {

// Errors of every source, the database engine's included, get the same
// message: an empty box would tell the user nothing about what failed.
Text ComposeMessage(const RunTimeError& error) {
  if (error.Number() == 0) return {};
  return u"General Errors...\r\n\r\n" + DecimalText(error.Number()) + u" - " + error.Description() +
         u"\r\n\r\n";
}

void Report(const Text& context, const Text& message) {
  platform::Messages().Show(message, context);
  WriteErrorLog(message);
}

}  // namespace

void ReportError(const Text& context, const RunTimeError& error) {
  Report(context, ComposeMessage(error));
}

void ReportError(const Text& context) { Report(context, Text()); }

void WriteErrorLog(const Text& text) {
  try {
    const double now = platform::Time().Now();
    const Locale locale = platform::UserLocale();
    const Text file = Module().sAppPath + platform::Self().PathSeparator() + u"err" +
                      Format(Variant::Date(now), u"MMMYY", locale) + u".log";
    const Text entry =
        Format(Variant::Date(now), u"DD/MM/YY hh:nn:ss", locale) + u" " + text + u"\r\n";
    platform::Files().AppendBytes(file, platform::Codec().ToAnsi(entry));
  } catch (...) {
    // The log is the last resort: an entry that cannot be written is lost,
    // and the caller's own failure path goes on undisturbed.
  }
}

}  // namespace qm::General
