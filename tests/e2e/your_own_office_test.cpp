// docs/your-own-office.md is a recipe: its shell blocks, run in order as a
// newcomer would paste them, build an office that prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_runner.h"

namespace qm::test {
namespace {

// Joins the bodies of the page's sh blocks, in page order, into one script, so a variable or a cd
// from one block still holds in the next: blocks "a" and "b" give "a\nb\n". Fences of another
// language are not matched, and a block that is never closed ends the search and is left out.
std::string ShellBlocks(const std::string& markdown) {
  std::string script;
  const std::string open = "```sh\n", close = "```\n";
  for (size_t at = markdown.find(open); at != std::string::npos; at = markdown.find(open, at)) {
    at += open.size();
    const size_t end = markdown.find(close, at);
    if (end == std::string::npos) break;
    script += markdown.substr(at, end - at);
    at = end + close.size();
  }
  return script;
}

TEST(YourOwnOffice, ThePagesRecipeBuildsAnOfficeThatPrints) {
  const std::string page = ReadFile(std::string(QM_SOURCE_DIR) + "/docs/your-own-office.md");
  const std::string script = ShellBlocks(page);
  // Bash succeeds on an empty script, so a page without matching blocks has to be caught before
  // the run.
  ASSERT_NE(script.find("quillmoor print"), std::string::npos) << "no recipe found on the page";

  TempFolder scratch;
  const std::string office = scratch.Path() + "/office";
  const std::string program = std::filesystem::path(QM_QUILLMOOR).parent_path().string();
  // The built program's folder leads PATH, so the recipe's bare command finds it first, and both
  // settings files lie in the scratch folder. With -e and pipefail a failing step ends the script
  // with its error code rather than being hidden by later steps.
  const std::string command =
      "cd " + ShellQuote(scratch.Path()) + " && env -u QUILLMOOR_APP_FOLDER LC_ALL=C.UTF-8" +
      " office=" + ShellQuote(office) +
      " share=" + ShellQuote(std::string(QM_SOURCE_DIR) + "/docs") +
      " example=" + ShellQuote(QM_EXAMPLE_DIR) + " PATH=" + ShellQuote(program) + ":\"$PATH\"" +
      " QUILLMOOR_MACHINE_SETTINGS=" + ShellQuote(scratch.Path() + "/machine.reg") +
      " QUILLMOOR_USER_SETTINGS=" + ShellQuote(scratch.Path() + "/user.ini") +
      " bash -euo pipefail " + ShellQuote(WriteFile(scratch.Path() + "/recipe.sh", script)) + " >" +
      ShellQuote(scratch.Path() + "/log") + " 2>&1";
  const CommandResult run = RunCommand(command);
  ASSERT_EQ(run.exitCode, 0) << ReadFile(scratch.Path() + "/log");

  std::vector<std::string> pdfs;
  // The test never makes this folder; if the recipe did not either, the iterator throws and the
  // test fails.
  for (const auto& entry : std::filesystem::directory_iterator(office + "/reports"))
    if (entry.path().extension() == ".pdf") pdfs.push_back(entry.path().string());
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  for (const char* expected :
       {"Harrow & Vale Lettings", "Statement of Account", "5 Castle Street",
        "Flat 3, 40 Fore Street", "Orchard Barn", "1240.00", "Hedge trimmed"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

}  // namespace
}  // namespace qm::test
