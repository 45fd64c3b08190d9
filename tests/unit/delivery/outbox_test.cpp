// The outbox folder of unsent messages.
#include "reportengine/outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/error.h"
#include "core/text.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

TEST(DeliveryOutboxFileStem, NeverMakesAPathOrAHiddenFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"owner@example.com", "owner@example.com"},
      {"first.last+tag@example.com", "first.last+tag@example.com"},
      {"", "no-recipient"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {".hidden@example.com", "_hidden@example.com"},
      {"a@b.com\r\nBcc: x@y", "a@b.com__Bcc__x@y"},
      {"j\xC3\xBCrgen@example.de", "j__rgen@example.de"},
      {std::string(100, 'a'), std::string(64, 'a')},
  };
  for (const auto& [recipient, stem] : cases) EXPECT_EQ(OutboxFileStem(recipient), stem);
}

TEST(DeliveryWriteToOutbox, CreatesTheFoldersAndNeverReplacesAFile) {
  test::TempFolder folder;
  const std::string outputDir = folder.Path("reports/2026");
  std::set<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const std::string message = "message " + std::to_string(i) + "\r\n";
    const std::string path = WriteToOutbox(outputDir, "owner@example.com", message);
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(outputDir) / "outbox");
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("owner@example.com-", 0), 0u);
    EXPECT_EQ(std::filesystem::path(path).extension(), ".eml");
    EXPECT_EQ(test::ReadFile(path), message);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(test::FolderEntries(outputDir + "/outbox").size(), 3u);
}

TEST(DeliveryWriteToOutbox, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  test::TempFolder folder;
  test::WriteFile(folder.Path("taken"), "a file where the output folder should be");
  try {
    WriteToOutbox(folder.Path("taken"), "owner@example.com", "message\r\n");
    ADD_FAILURE() << "written";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(
        ToUtf8(error.Description())
            .rfind("cannot create the outbox folder '" + folder.Path("taken/outbox") + "': ", 0),
        0u)
        << ToUtf8(error.Description());
  }
}

}  // namespace
}  // namespace qm::reportengine
