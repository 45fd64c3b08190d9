// Which application folder the command takes: --app-folder, then
// QUILLMOOR_APP_FOLDER; a name that is no folder is refused, naming where it
// came from. (The installed default is checked on the Debian package.)
#include <gtest/gtest.h>

#include "command_runner.h"

namespace qm::test {
namespace {

struct AppFolderCase {
  const char* name;
  const char* option;    // "app": the runner's folder; "file": a plain file; "" none
  const char* variable;  // the same for QUILLMOOR_APP_FOLDER
  int exitCode;
  const char* message;  // on standard error, or "" for a printed report
};

class AppFolderChoice : public testing::TestWithParam<AppFolderCase> {};

std::string Named(const CommandRunner& runner, const std::string& which) {
  if (which == "app") return runner.App();
  if (which == "file") return runner.App() + "/Expenses.rdn";
  if (which == "missing") return runner.App() + "/no-such-folder";
  return which;
}

TEST_P(AppFolderChoice, TakesTheFirstNamedFolder) {
  const AppFolderCase& c = GetParam();
  CommandRunner runner(true);
  std::vector<std::string> args = {"print", "Expenses",   "--from",   "2025-01-01",
                                   "--to",  "2025-12-31", "--target", "file"};
  if (*c.option) {
    args.push_back("--app-folder");
    args.push_back(Named(runner, c.option));
  }
  if (*c.variable) runner.env["QUILLMOOR_APP_FOLDER"] = Named(runner, c.variable);
  const Outcome run = runner.Run(args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  if (*c.message) {
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(runner.Files(runner.Output(), ".pdf").empty());
  } else {
    ASSERT_EQ(runner.Files(runner.Output(), ".pdf").size(), 1u) << run.err;
    EXPECT_NE(PdfText(runner.Files(runner.Output(), ".pdf")[0]).find("14 Harbour Street"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppFolderChoice,
    testing::Values(AppFolderCase{"Variable", "", "app", 0, ""},
                    AppFolderCase{"OptionWinsOverVariable", "app", "missing", 0, ""},
                    AppFolderCase{"VariableNotAFolder", "", "file", 2, "QUILLMOOR_APP_FOLDER '"},
                    AppFolderCase{"OptionNotAFolder", "missing", "app", 2, "--app-folder '"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qm::test
