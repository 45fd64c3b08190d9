#include "report/clsReport.h"

#include "core/error.h"

namespace qm::report {

namespace {

// The host's parameter inputs that this report uses.
constexpr const char16_t* kUsedInputs[] = {u"bFromEnabled", u"bToEnabled", u"bPropertyEnabled",
                                           u"bTaxEnabled",  u"bOwner",     u"bTenantEnabled"};

}  // namespace

clsReport::clsReport() = default;

// The members go in reverse order: the event connection ends before the
// engine is released.
clsReport::~clsReport() = default;

void clsReport::SetParam(const Text& ParamName, const Variant& ParamValue) {
  objParameters.Add(ParamName, ParamValue);
}

bool clsReport::UseParameter(const Text& ParamName) {
  for (const char16_t* name : kUsedInputs)
    if (ParamName == name) return true;
  return false;
}

Text clsReport::NumberFormatWithComma() { return u"0.00"; }

std::shared_ptr<Report> clsReport::ReportEngine() const {
  if (!objReport_) throw RuntimeError(err::kObjectNotSet);
  return objReport_;
}

void clsReport::set_objReport(std::shared_ptr<Report> engine) {
  // Connect first: a connection that fails leaves the old engine connected.
  std::unique_ptr<EventConnection> connection = engine ? engine->Connect(*this) : nullptr;
  connection_ = std::move(connection);
  objReport_ = std::move(engine);
}

}  // namespace qm::report
