// clsReport: the one creatable class of the component. The host stores the
// report parameters with SetParam and runs a report with PrintReport; the
// object drives the report engine and receives its events.
#pragma once

#include <memory>

#include "core/text.h"
#include "core/variant.h"
#include "report/engine.h"
#include "report/parameters.h"

namespace qm::data {
class Recordset;
}

namespace qm::report {

class clsReport : private ReportEvents {
 public:
  clsReport();
  ~clsReport() override;
  clsReport(const clsReport&) = delete;
  clsReport& operator=(const clsReport&) = delete;

  // The members of _clsReport, in interface order. None changes what the
  // caller passed.
  void PrintReport(const Text& ReportFilename);
  void SetParam(const Text& ParamName, const Variant& ParamValue);
  Text ReportLogoFilename();
  Text NumberFormatWithComma();
  void PrintMemoField(const Text& sMemo, const Text& sSection, const Text& sField);
  void GetCompanyName(const std::shared_ptr<Report>& objReport);
  bool UseParameter(const Text& ParamName);

  // Reading objReport, and assigning an engine object to it: the assignment
  // connects this object to the new engine's events and ends the connection
  // to the engine held before, which is released. Not on the COM interface.
  std::shared_ptr<Report> objReport() const { return objReport_; }
  void set_objReport(std::shared_ptr<Report> engine);

 private:
  // objReport read afresh for one use; error 91 when it holds nothing, as
  // using an unset object variable is.
  std::shared_ptr<Report> ReportEngine() const;

  // The columns of an expense line, each looked up once per result.
  struct ExpenseColumns;
  void BuildExpenseReport(const Text& name);
  void PrintDetailLine(ReportSection& detail, ExpenseColumns& row, double& dPropertyTotal,
                       const Locale& locale);
  // PrintMemoField on a memo that is not empty, each piece's text in
  // `piece`: a builder that prints memo after memo keeps both buffers.
  void PrintMemoPieces(const SharedText& memo, Text& piece, const Text& sSection,
                       const Text& sField);
  void objReport_PrintToPrinterButton();
  void AddHeaderLine(const std::shared_ptr<ReportSection>& section, const Text& fieldName,
                     const Text& text);

  // ReportEvents
  void PrintToPrinterButton() override { objReport_PrintToPrinterButton(); }

  ParameterStore objParameters;
  Text sReportFilename;
  std::shared_ptr<Report> objReport_;
  std::unique_ptr<EventConnection> connection_;
};

}  // namespace qm::report
