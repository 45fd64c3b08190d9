// Whole expense report runs: what the engine is asked to print, in order.
#include <gtest/gtest.h>

#include "doubles/run_time_error.h"
#include "report_fixture.h"

namespace qm::test {
namespace {

// Gives the tests two properties with different owners, so that a mix-up of titles, totals or
// recipients between them would show.
class BuilderTest : public ReportTest {
 protected:
  BuilderTest() {
    db.Owner("O1", "one@example.com");
    db.Owner("O2", "two@example.com");
    db.Property("P1", "1 High Street", "O1");
    db.Property("P2", "2 Low Road", "O2");
    db.Group("REP", 2);
    // The arguments after the group are the taxable flag, notes, payee and reference. This March
    // row is added before the February one, so a report in order of insertion would fail the date
    // checks.
    db.Expense("P1", "2024-03-01", "10.5", "REP", "-1", "", "Plumber", "INV-7");
    db.Expense("P1", "2024-02-01", "5.25", "REP", "-1", "Fixed the tap");
    db.Expense("P2", "2024-05-05", "100", "REP", "0");
  }
};

TEST_F(BuilderTest, PreviewRunPrintsEachPropertyAndWaitsForFinished) {
  // Finished answers true on its third call, so the run asks three times and pauses twice in
  // between.
  engines.configure = [](RecordingEngine& e) { e.finished = [](int read) { return read == 3; }; };
  SetParams(u"('P1','P2')");
  report.PrintReport(u"Expenses");

  // NewPage stands between the two properties and not after the last. EndReport comes once for the
  // whole run, and only then is Finished polled.
  EXPECT_EQ(Joined(Engine().calls),
            "LoadDefinition /app/Expenses.rdn\n"
            "PrintSection Header\nPrintSection PageHeader\n"
            "PrintSection detail\nPrintSection detail\nPrintSection ReportFooter\n"
            "NewPage\n"
            "PrintSection Header\nPrintSection PageHeader\n"
            "PrintSection detail\nPrintSection ReportFooter\n"
            "EndReport\nFinished\nFinished\nFinished\n");
  // Two pauses of a second each, with events let run in both.
  EXPECT_GE(platform.events.runs, 2);

  auto headers = PrintsOf("Header");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].Text("Title"), "Expense Details 1 High Street");
  EXPECT_EQ(headers[1].Text("Title"), "Expense Details 2 Low Road");
  EXPECT_EQ(headers[0].Text("DateRange"), "Expenses From 1/1/2024 to 12/31/2024");
  EXPECT_EQ(headers[0].Text("reportlogo"), "/app/reportlogo.bmp");

  auto details = PrintsOf("detail");
  ASSERT_EQ(details.size(), 3u);
  // The row added second is printed first.
  EXPECT_EQ(details[0].Text("date"), "2/1/2024");  // ordered by date
  EXPECT_EQ(details[0].Text("amount"), "5.25");
  EXPECT_EQ(details[0].Text("Notes"), "Fixed the tap");
  EXPECT_EQ(details[1].Text("date"), "3/1/2024");
  // Stored as 10.5 and printed with two decimals.
  EXPECT_EQ(details[1].Text("amount"), "10.50");
  EXPECT_EQ(details[1].Text("Payee"), "Plumber");
  EXPECT_EQ(details[1].Text("Reference"), "INV-7");
  EXPECT_EQ(details[1].Text("group"), "REP");
  EXPECT_EQ(details[1].Text("Notes"), "");

  auto footers = PrintsOf("ReportFooter");
  ASSERT_EQ(footers.size(), 2u);
  // The total starts again for each property: 5.25 + 10.50 = 15.75, then 100.00 and not 115.75.
  EXPECT_EQ(footers[0].Text("Reporttotal"), "15.75");
  EXPECT_EQ(footers[1].Text("Reporttotal"), "100.00");
}

TEST_F(BuilderTest, EmailRunDeliversEachPropertyToItsOwner) {
  engines.configure = [](RecordingEngine& e) { e.outputTarget = 6; };
  SetParams(u"('P1','P2')");
  report.PrintReport(u"Expenses");

  // Here each property ends with its own recipient, subject and EndReport, all before the NewPage
  // that starts the next one. Finished is never asked.
  EXPECT_EQ(Joined(Engine().calls),
            "LoadDefinition /app/Expenses.rdn\n"
            "PrintSection Header\nPrintSection PageHeader\n"
            "PrintSection detail\nPrintSection detail\nPrintSection ReportFooter\n"
            "EmailAddress one@example.com\nEmailSubject Property Expense Details\nEndReport\n"
            "NewPage\n"
            "PrintSection Header\nPrintSection PageHeader\n"
            "PrintSection detail\nPrintSection ReportFooter\n"
            "EmailAddress two@example.com\nEmailSubject Property Expense Details\nEndReport\n");
  // With no polling there are no pauses, so no events are run.
  EXPECT_EQ(platform.events.runs, 0);
}

// With the switch off, the rows flagged 0 and NULL are left out of both the list and the total:
// 5.25 + 10.50 = 15.75.
TEST_F(BuilderTest, TaxSwitchListsOnlyTaxableRowsAndTotalsThem) {
  db.Expense("P1", "2024-04-01", "7", "REP", "0");
  db.Expense("P1", "2024-04-02", "8", "REP", "NULL");
  SetParams(u"('P1')", false);
  report.PrintReport(u"Expenses");
  auto details = PrintsOf("detail");
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(PrintsOf("ReportFooter").at(0).Text("Reporttotal"), "15.75");
}

// With the switch on, the row whose flag is NULL counts too: 15.75 + 8 = 23.75.
TEST_F(BuilderTest, AllRowsWithTaxSwitchOnIncludingAnEmptyTaxableFlag) {
  db.Expense("P1", "2024-04-02", "8", "REP", "NULL");
  SetParams(u"('P1')", true);
  report.PrintReport(u"Expenses");
  EXPECT_EQ(PrintsOf("detail").size(), 3u);
  EXPECT_EQ(PrintsOf("ReportFooter").at(0).Text("Reporttotal"), "23.75");
}

// One property per case, in a preview target and in an e-mail target.
struct PropertyCase {
  const char* name;
  // Adds the expense rows of the case. The test has already made the owner, property P and the
  // groups REP and CAP.
  std::function<void(PropertyDb&)> rows;
  bool tax;
  int headers;        // headers printed (0: nothing at all)
  int details;        // detail prints
  // "0.00" is not the same as "": it means that a footer was printed although no detail was.
  const char* total;  // footer text, "" when no footer
  const char* title;
};

class PropertyCases : public ReportTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyCases, PrintsWhatThePeriodAndSwitchesSelect) {
  const PropertyCase& c = GetParam();
  db.Owner("O", "o@example.com");
  db.Property("P", c.title, "O");
  db.Group("REP", 2);
  db.Group("CAP", 1);
  c.rows(db);
  for (int target : {0, 7}) {
    // Removes the engine of the previous target, so the counts below belong to this run alone.
    engines.engines.clear();
    engines.configure = [target](RecordingEngine& e) { e.outputTarget = target; };
    // A new report for each target, so no parameter or total carries over from the run before.
    report::clsReport run;
    run.SetParam(u"DateFrom", Date(2024, 1, 1));
    run.SetParam(u"DateTo", Date(2024, 12, 31));
    run.SetParam(u"sPropertySelect", u"('P')");
    run.SetParam(u"bTax", Variant(c.tax));
    run.PrintReport(u"Expenses");
    RecordingEngine& e = Engine();
    SCOPED_TRACE(std::string(c.name) + ", target " + std::to_string(target));
    EXPECT_EQ(e.Count("PrintSection Header"), c.headers);
    EXPECT_EQ(e.Count("PrintSection PageHeader"), c.headers);
    EXPECT_EQ(e.Count("PrintSection detail"), c.details);
    // There is one property, so there is never a second one to start a page for.
    EXPECT_EQ(e.Count("NewPage"), 0);
    // The expected total also tells whether a footer is due, and the e-mail checks below reuse
    // that.
    const int footers = std::string(c.total).empty() ? 0 : 1;
    EXPECT_EQ(e.Count("PrintSection ReportFooter"), footers);
    if (footers) {
      EXPECT_EQ(PrintsOf("ReportFooter").at(0).Text("Reporttotal"), c.total);
      EXPECT_EQ(PrintsOf("Header").at(0).Text("Title"), std::string("Expense Details ") + c.title);
    }
    // E-mail targets deliver each property that printed; others deliver once.
    EXPECT_EQ(e.Count("EndReport"), target == 7 ? footers : 1);
    // A property that printed nothing must not be sent to its owner.
    EXPECT_EQ(e.Count("EmailAddress o@example.com"), target == 7 ? footers : 0);
  }
}

// The last case checks three things at once: the group "rep" matches REP in another letter case,
// 1.005 is rounded up to 1.01, and an empty address leaves the title as "Expense Details " with
// its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Builder, PropertyCases,
    ::testing::Values(PropertyCase{"no rows in the period",
                                   [](PropertyDb& d) { d.Expense("P", "2023-12-31", "5", "REP"); },
                                   true, 0, 0, "", "A"},
                      PropertyCase{"all rows non-taxable, tax off",
                                   [](PropertyDb& d) {
                                     // These rows lie in the period, so the header and footer are
                                     // printed, but with tax off neither row is listed or added.
                                     // Compare the case above, where no row is in the period and
                                     // nothing is printed.
                                     d.Expense("P", "2024-02-02", "5", "REP", "0");
                                     d.Expense("P", "2024-02-03", "6", "REP", "0");
                                   },
                                   false, 1, 0, "0.00", "B"},
                      PropertyCase{"rows on the first and last day",
                                   [](PropertyDb& d) {
                                     // Both ends of the period are included: 1 + 2 = 3.00, while
                                     // the 4 dated one day later is left out.
                                     d.Expense("P", "2024-01-01", "1", "REP");
                                     d.Expense("P", "2024-12-31", "2", "REP");
                                     d.Expense("P", "2025-01-01", "4", "REP");
                                   },
                                   true, 1, 2, "3.00", "C"},
                      PropertyCase{"groups missing or of another type",
                                   [](PropertyDb& d) {
                                     // One row names a group that does not exist, the other a
                                     // group created with 1 where REP has 2. Neither is selected,
                                     // so not even a header appears.
                                     d.Expense("P", "2024-03-03", "1", "NOGROUP");
                                     d.Expense("P", "2024-03-04", "2", "CAP");
                                   },
                                   true, 0, 0, "", "D"},
                      PropertyCase{
                          "an empty address",
                          [](PropertyDb& d) { d.Expense("P", "2024-03-03", "1.005", "rep"); }, true,
                          1, 1, "1.01", ""}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(BuilderTest, EmptyEmailGivesAnEmptyRecipient) {
  db.Owner("O3", "");
  db.Property("P3", "3 Mill Lane", "O3");
  db.Expense("P3", "2024-05-05", "1", "REP");
  engines.configure = [](RecordingEngine& e) { e.outputTarget = 8; };
  SetParams(u"('P3')");
  report.PrintReport(u"Expenses");
  // The recipient is still set, as an empty text after the blank. The mail step is not skipped.
  EXPECT_EQ(Engine().Count("EmailAddress "), 1);
}

TEST_F(BuilderTest, EndReportOnceEvenWhenNothingPrinted) {
  // No property has this key. The run still loads the definition, ends the report once and asks
  // Finished once.
  SetParams(u"('NONE')");
  report.PrintReport(u"Expenses");
  EXPECT_EQ(Joined(Engine().calls), "LoadDefinition /app/Expenses.rdn\nEndReport\nFinished\n");
}

TEST_F(BuilderTest, NullAmountEndsTheRunAndKeepsWhatWasPrinted) {
  // The June date puts this row after the two good ones, so both are printed before the error
  // stops the run, and EndReport is not reached.
  db.Expense("P1", "2024-06-01", "NULL", "REP");
  SetParams(u"('P1')");
  EXPECT_EQ(ErrorFrom([&] { report.PrintReport(u"Expenses"); }).Number(), err::kInvalidUseOfNull);
  EXPECT_EQ(Engine().Count("PrintSection detail"), 2);
  EXPECT_EQ(Engine().Count("EndReport"), 0);
}

TEST_F(BuilderTest, MissingParameterFailsWhereItIsRead) {
  report.SetParam(u"datefrom", Date(2024, 1, 1));  // other letter case: the same key
  report.SetParam(u"DateTo", Date(2024, 12, 31));
  report.SetParam(u"sPropertySelect", u"('P1')");
  // bTax was never set. Reading it raises the error, and no default is assumed.
  EXPECT_EQ(ErrorFrom([&] { report.PrintReport(u"Expenses"); }).Number(), err::kInvalidCall);
  // The header was filled and printed before the first row read bTax.
  EXPECT_EQ(Engine().Count("PrintSection Header"), 1);
  EXPECT_EQ(Engine().Count("PrintSection detail"), 0);
}

TEST_F(BuilderTest, DateTextsInTheUsersOrder) {
  // The period is given as texts here, and the header repeats them exactly as they came. Of the
  // property's two rows, the one of 1 February is in the period and the one of 1 March falls just
  // after its end.
  SetParams(u"('P1')", true, Variant(u"2/1/2024"), Variant(u"2024-02-29"));
  report.PrintReport(u"Expenses");
  EXPECT_EQ(PrintsOf("Header").at(0).Text("DateRange"), "Expenses From 2/1/2024 to 2024-02-29");
  EXPECT_EQ(PrintsOf("detail").size(), 1u);
}

}  // namespace
}  // namespace qm::test
