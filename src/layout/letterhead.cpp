// The letterhead: the company name and address lines from table options,
// each inserted as a field at the top of the "Header" section.
#include <array>
#include <utility>

#include "core/error.h"
#include "data/general.h"
#include "platform/platform.h"
#include "report/clsReport.h"
#include "report/values.h"

namespace qm::report {

namespace {

constexpr int32_t kLineHeight = 240;
constexpr int32_t kInsertionTop = 720;
constexpr int32_t kLineLeft = 885;
constexpr int32_t kFallbackWidth = 8100;
constexpr int32_t kCentred = 2;

// Address lines, inserted bottom line first: each insertion pushes the
// earlier ones down, so they read top to bottom in the usual order.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 3> kAddressLines = {{
    {u"Address3", u"oAddress3"},
    {u"Address2", u"oAddress2"},
    {u"Address1", u"oAddress1"},
}};

// Using an object variable that holds nothing.
RunTimeError ObjectNotSet() { return RuntimeError(err::kObjectNotSet); }

// Runs one tolerant step; a run-time failure only makes it answer false.
template <typename Step>
bool Attempt(Step&& step) {
  try {
    step();
    return true;
  } catch (const RunTimeError&) {
    return false;
  }
}

}  // namespace

void clsReport::GetCompanyName(const std::shared_ptr<Report>& objReport) {
  // The switches; a failure here (no result set, no row, no column) is
  // the call's error.
  std::shared_ptr<data::Recordset> options;
  Text sql = u"select * from options";
  General::OpenQuery(options, sql, data::kOpenForwardOnly, data::kReadOnly);
  if (!options) throw ObjectNotSet();
  const Locale locale = platform::UserLocale();
  const bool printName = IsOn(options->Fields(u"PrintName")->Value(), locale);
  const bool printAddress = IsOn(options->Fields(u"PrintAddress")->Value(), locale);
  if (!printName && !printAddress) return;

  // From here on every step is tolerant.
  if (!objReport) return;
  std::shared_ptr<ReportSection> header;
  try {
    header = objReport->Section(Variant(u"Header"));
  } catch (const RunTimeError&) {
    return;
  }

  // A column that cannot be read costs only its line.
  auto addLine = [&](const char16_t* column, const char16_t* fieldName) {
    Attempt([&] {
      const Variant value = options->Fields(column)->Value();
      if (!IsEmptyText(value, locale)) AddHeaderLine(header, fieldName, ToText(value, locale));
    });
  };
  if (printAddress)
    for (const auto& [column, fieldName] : kAddressLines) addLine(column, fieldName);
  if (printName) addLine(u"CompanyName", u"oCompanyName");
}

void clsReport::AddHeaderLine(const std::shared_ptr<ReportSection>& section, const Text& fieldName,
                              const Text& text) {
  // Every step is attempted; a failure is only remembered.
  bool failed = false;
  if (!section) return;

  // The section grows by one line, and what stands at or below the
  // insertion point moves down by one.
  failed |= !Attempt([&] { section->SetHeight(section->Height() + kLineHeight); });
  int32_t count = 0;
  failed |= !Attempt([&] { count = section->FieldCount(); });
  for (int32_t position = 1; position <= count; ++position) {
    failed |= !Attempt([&] {
      const Variant key = Variant::Long(position);
      if (section->Field(key)->Top() >= kInsertionTop)
        section->Field(key)->SetTop(section->Field(key)->Top() + kLineHeight);
    });
  }

  // The new field, fetched again by name.
  failed |= !Attempt([&] {
    Text name = fieldName;
    section->AddField(name);
  });
  std::shared_ptr<ReportField> field;
  failed |= !Attempt([&] { field = section->Field(Variant(fieldName)); });
  auto onField = [&](auto&& set) {
    return Attempt([&] {
      if (!field) throw ObjectNotSet();
      set(*field);
    });
  };

  // 6-7.
  failed |= !onField([&](ReportField& f) { f.SetCaption(text); });
  failed |= !onField([&](ReportField& f) { f.SetText(text); });
  failed |= !onField([](ReportField& f) { f.SetHeight(kLineHeight); });
  failed |= !onField([](ReportField& f) { f.SetTop(kInsertionTop); });
  failed |= !onField([](ReportField& f) { f.SetLeft(kLineLeft); });

  // As wide as "Square" in this object's own report header; any
  // failure so far gives the fallback width.
  failed |= !onField([&](ReportField& f) {
    f.SetWidth(ReportEngine()->Section(Variant(u"Header"))->Field(Variant(u"Square"))->Width());
  });
  if (failed) onField([](ReportField& f) { f.SetWidth(kFallbackWidth); });

  // Centred, whatever failed before.
  onField([](ReportField& f) { f.SetAlignment(kCentred); });
}

}  // namespace qm::report
