// A fixture for module General: every platform double installed, a fresh
// copy of the module data, the settings probe not yet run, and a database
// engine double under the engine's ProgID.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/general.h"
#include "doubles/fake_dbengine.h"
#include "doubles/test_platform.h"
#include "settings/registry.h"

namespace qm::test {

class GeneralTest : public ::testing::Test {
 protected:
  GeneralTest() {
    General::Module() = General::ModuleData{};
    Registry::iSettingsLocation() = 0;
    platform.objects.Register(data::kDbEngineProgId, [this] { return engine; });
  }
  ~GeneralTest() override {
    General::Module() = General::ModuleData{};
    Registry::iSettingsLocation() = 0;
  }

  // The probe finds the in-memory machine-wide branch writable, so the
  // settings come from there.
  void SetSetting(const std::string& key, const std::string& value) {
    platform.registry.PutString(platform::kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", key,
                                value);
  }

  // The database's path, or "" when none is open.
  static Text OpenDatabasePath() {
    auto database = std::dynamic_pointer_cast<FakeDatabase>(General::Module().objDatabase);
    return database ? database->Path() : Text();
  }

  std::shared_ptr<FakeDbEngine> engine = std::make_shared<FakeDbEngine>();
  TestPlatform platform;
};

// The message ReportError composes.
inline Text GeneralErrors(const Text& numberAndDescription) {
  return u"General Errors...\r\n\r\n" + numberAndDescription + u"\r\n\r\n";
}

}  // namespace qm::test
