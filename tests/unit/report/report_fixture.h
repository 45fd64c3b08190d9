// A whole report run against a real SQLite property database and the
// recording engine: the host's settings point the data folder at a
// temporary folder, the definition "Expenses" exists in the application
// folder, and the clock moves a quarter second per read so waits end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/oledate.h"
#include "data/general.h"
#include "dbengine/sqlite_engine.h"
#include "doubles/recording_engine.h"
#include "doubles/temp_folder.h"
#include "doubles/test_platform.h"
#include "report/clsReport.h"
#include "settings/registry.h"
#include "support/property_db.h"

namespace qm::test {

inline Variant Date(int year, int month, int day) {
  return Variant::Date(OleDateFromParts({year, month, day}));
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    // Module data lives per thread; every test starts as a new thread would.
    General::Module() = {};
    Registry::iSettingsLocation() = 0;
    platform.files.Add(u"/app/Expenses.rdn");
    engines.definitions["/app/Expenses.rdn"] = ExpenseLayout();
    platform.objects.Register(report::kEngineProgId, engines.Maker());
    platform.objects.Register(data::kDbEngineProgId, [] { return dbengine::CreateSqliteEngine(); });
    platform.registry.PutString(platform::kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings",
                                "apppath", folder.Path());
    platform.clock.step = 0.25;
    db.Options("0", "0", "", "", "", "");
  }

  void SetParams(const Variant& select, bool tax = true, Variant from = Date(2024, 1, 1),
                 Variant to = Date(2024, 12, 31)) {
    report.SetParam(u"DateFrom", from);
    report.SetParam(u"DateTo", to);
    report.SetParam(u"sPropertySelect", select);
    report.SetParam(u"bTax", Variant(tax));
  }

  RecordingEngine& Engine(size_t index = 0) { return *engines.engines.at(index); }
  std::vector<Printed> PrintsOf(const std::string& section, size_t engine = 0) {
    std::vector<Printed> prints;
    for (const auto& print : Engine(engine).printed)
      if (print.section == section) prints.push_back(print);
    return prints;
  }

  TestPlatform platform;
  TempFolder folder;
  PropertyDb db{folder.Path()};
  EngineMaker engines;
  report::clsReport report;
};

}  // namespace qm::test
