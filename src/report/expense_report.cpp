// The expense report builder: the letterhead and header, then per selected
// property its header, one line per listed expense and a footer with the
// total; e-mailed per property or delivered once and waited for.
#include <memory>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/format.h"
#include "data/general.h"
#include "platform/platform.h"
#include "report/clsReport.h"
#include "report/sql_text.h"
#include "report/values.h"

namespace qm::report {

namespace {

using data::Recordset;

Variant Column(Recordset& rows, const char16_t* name) { return rows.Fields(name)->Value(); }

}  // namespace

// One result's columns, each looked up at its first read, and the texts a
// line makes of them, whose buffers serve line after line.
struct clsReport::ExpenseColumns {
  explicit ExpenseColumns(Recordset& rows)
      : taxable(rows, u"taxable_yn"),
        amount(rows, u"amount"),
        date(rows, u"date"),
        group(rows, u"expense group"),
        reference(rows, u"your reference"),
        payee(rows, u"payee"),
        description(rows, u"description") {}
  ColumnReader taxable, amount, date, group, reference, payee, description;
  Text dateText, amountText, groupText, referenceText, payeeText, notes, notesPiece;
  SharedText memo;  // the notes as the memo is printed from
};

void clsReport::BuildExpenseReport(const Text& name) {
  const Locale locale = platform::UserLocale();
  auto parameter = [&](const char16_t* key) -> const Variant& { return objParameters.Item(key); };

  // The definition, beside the component.
  Text definition = platform::JoinPath(platform::Self().Folder(), name + u".rdn");
  ReportEngine()->LoadDefinition(definition);

  // The letterhead.
  GetCompanyName(ReportEngine());

  // The period and the logo.
  {
    std::shared_ptr<ReportSection> header = ReportEngine()->Section(Variant(u"Header"));
    header->Field(Variant(u"DateRange"))
        ->SetText(u"Expenses From " + ToText(parameter(u"DateFrom"), locale) + u" to " +
                  ToText(parameter(u"DateTo"), locale));
    header->Field(Variant(u"reportlogo"))->SetText(ReportLogoFilename());
  }

  // The properties. Only a list of quoted codes goes into the statement.
  bool bReportStarted = false;
  const Text selection = ToText(parameter(u"sPropertySelect"), locale);
  if (!IsValueList(selection)) throw RuntimeError(err::kInvalidCall);
  std::shared_ptr<Recordset> objProperties;
  std::shared_ptr<Recordset> objExpenses;
  Text propertySql = PropertyStatement(selection);
  General::OpenQuery(objProperties, propertySql, data::kOpenForwardOnly, data::kReadOnly);

  // One pass per property.
  while (!General::RecordsetAtEnd(objProperties)) {
    double dPropertyTotal = 0;
    bool bPropertyStarted = false;
    Text expenseSql = ExpenseStatement(ToText(Column(*objProperties, u"code"), locale),
                                       ToDate(parameter(u"DateFrom"), locale),
                                       ToDate(parameter(u"DateTo"), locale));
    // A statement that fails leaves the previous property's result set, which
    // is at its end: this property is passed over.
    General::OpenQuery(objExpenses, expenseSql, data::kOpenForwardOnly, data::kReadOnly);
    std::optional<ExpenseColumns> expense;  // the result's, once it has a row

    while (!General::RecordsetAtEnd(objExpenses)) {
      if (!expense) expense.emplace(*objExpenses);
      if (!bPropertyStarted) {
        if (bReportStarted) ReportEngine()->NewPage();
        bReportStarted = true;
        bPropertyStarted = true;
        ReportEngine()
            ->Section(Variant(u"Header"))
            ->Field(Variant(u"Title"))
            ->SetText(u"Expense Details " + ToText(Column(*objProperties, u"address1"), locale));
        ReportEngine()->PrintSection(u"Header");
        ReportEngine()->PrintSection(u"PageHeader");
      }
      // The section's name, made once rather than for every line.
      static const Variant kDetail(u"detail");
      std::shared_ptr<ReportSection> detail = ReportEngine()->Section(kDetail);
      // Both sides are read, as the host's Or reads them.
      const bool bTax = IsOn(parameter(u"bTax"), locale);
      const bool taxable = IsOn(expense->taxable.Read(), locale);
      if (bTax || taxable) PrintDetailLine(*detail, *expense, dPropertyTotal, locale);
      detail.reset();
      General::RecordsetMoveNext(objExpenses);
    }

    if (bPropertyStarted) {
      {
        std::shared_ptr<ReportSection> footer = ReportEngine()->Section(Variant(u"ReportFooter"));
        footer->Field(Variant(u"Reporttotal"))
            ->SetText(Format(Variant::Double(dPropertyTotal), NumberFormatWithComma(), locale));
        ReportEngine()->PrintSection(footer->Name());
      }
      if (IsEmailTarget(ReportEngine()->OutputTarget())) {
        ReportEngine()->SetEmailAddress(ToText(Column(*objProperties, u"email"), locale));
        ReportEngine()->SetEmailSubject(u"Property Expense Details");
        ReportEngine()->EndReport();
      }
    }
    General::RecordsetMoveNext(objProperties);
  }

  // Delivery: e-mails went out per property; anything else is delivered
  // once and waited for.
  if (IsEmailTarget(ReportEngine()->OutputTarget())) return;
  ReportEngine()->EndReport();
  while (!ReportEngine()->Finished()) General::Pause(1);
}

void clsReport::PrintDetailLine(ReportSection& detail, ExpenseColumns& row, double& dPropertyTotal,
                                const Locale& locale) {
  // The fields' names, made once rather than for every line.
  static const Variant kDate(u"date"), kAmount(u"amount"), kGroup(u"group"),
      kReference(u"Reference"), kPayee(u"Payee");
  const Variant amount = row.amount.Read();
  // Each text is made in its buffer and handed to its field rather than
  // copied (the buffer comes back with the room of the field's last text,
  // for the next line); the field is asked for first, as in a call that
  // makes the text as its argument.
  auto fill = [&detail](const Variant& key, Text& buffer, auto&& make) {
    const std::shared_ptr<ReportField> field = detail.Field(key);
    make(buffer);
    field->SetText(std::move(buffer));
  };
  fill(kDate, row.dateText,
       [&](Text& text) { FormatInto(text, row.date.Read(), u"Short Date", locale); });
  fill(kAmount, row.amountText,
       [&](Text& text) { FormatInto(text, amount, NumberFormatWithComma(), locale); });
  fill(kGroup, row.groupText, [&](Text& text) { row.group.ReadText(text, locale); });
  fill(kReference, row.referenceText, [&](Text& text) { row.reference.ReadText(text, locale); });
  fill(kPayee, row.payeeText, [&](Text& text) { row.payee.ReadText(text, locale); });
  const Text& notes = row.description.ReadText(row.notes, locale);
  if (notes.empty()) {
    ReportEngine()->PrintSection(detail.Name());
  } else {
    row.memo.Assign(notes);
    PrintMemoPieces(row.memo, row.notesPiece, u"detail", u"Notes");
  }
  dPropertyTotal += ToDouble(amount, locale);
}

}  // namespace qm::report
