// The outbox folder of unsent messages.
#include "reportengine/delivery/outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/error.h"
#include "core/text.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

// Checks the folder that keeps unsent messages: the file name made from a recipient, the writing
// of a message, and the note that says why it was not sent. The recipient's stem starts the name
// of the written file, so it must not hold a path separator. The note has to come off again
// without changing the message under it.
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
  // Only a leading dot is replaced, while later dots stay: ../../etc/passwd becomes
  // _._.._etc_passwd. The stem is cut to 64 characters.
  for (const auto& [recipient, stem] : cases) EXPECT_EQ(OutboxFileStem(recipient), stem);
}

TEST(DeliveryWriteToOutbox, CreatesTheFoldersAndNeverReplacesAFile) {
  test::TempFolder folder;
  const std::string outputDir = folder.Path("reports/2026");
  std::set<std::string> paths;
  // The same recipient gives the same stem three times, so what follows the dash has to keep the
  // names apart.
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
  // Counting the folder's entries also shows that writing left no other file behind.
  EXPECT_EQ(test::FolderEntries(outputDir + "/outbox").size(), 3u);
}

TEST(DeliveryWriteToOutbox, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
  test::TempFolder folder;
  // A plain file in the folder's place makes creation fail whatever rights the user running the
  // test has.
  test::WriteFile(folder.Path("taken"), "a file where the output folder should be");
  try {
    WriteToOutbox(folder.Path("taken"), "owner@example.com", "message\r\n");
    ADD_FAILURE() << "written";
  } catch (const RunTimeError& error) {
    // Only the start is compared, as the text after the colon is the cause of the failure and not
    // fixed here.
    EXPECT_EQ(
        ToUtf8(error.Description())
            .rfind("cannot create the outbox folder '" + folder.Path("taken/outbox") + "': ", 0),
        0u)
        << ToUtf8(error.Description());
  }
}

// The note is the message's first header; taking it off gives back the
// message as it was composed, however the reason was folded, and leaves
// every other header and the body alone.
TEST(DeliveryNotSentNote, ComesOffWholeAndLeavesTheMessageAsItWas) {
  // Two lines resemble the note, a header with a longer name and a line in the body, and both must
  // survive its removal.
  const std::string message =
      "X-Quillmoor-Not-Sent-Before: kept\r\n"
      "From: reports@example.com\r\nTo: owner@example.com\r\nSubject: Report\r\n"
      "\r\nX-Quillmoor-Not-Sent: in the body, not a header\r\n";
  // The reasons cover a short one, one with non-ASCII text and 200 characters without a blank to
  // fold at, and one with its own line break.
  const std::string reasons[] = {
      "the server refused the recipient: 550 5.1.1 <owner@example.com>: no such mailbox here",
      "the server refused the message: 554 5.7.1 Zugriff verweigert \xE2\x80\x93 " +
          std::string(200, 'x'),
      "two\r\nlines",
  };
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    const std::string kept = WithNotSentNote(message, reason);
    EXPECT_EQ(kept.rfind(std::string(kNotSentHeader) + ": ", 0), 0u) << kept;
    const std::string headers = kept.substr(0, kept.find("\r\n\r\n"));
    EXPECT_EQ(headers.find("\r\nlines"), std::string::npos) << "a reason cannot add a header";
    EXPECT_EQ(WithoutNotSentNote(kept), message);
    // A second note on a message that already has one must still come off in a single call, so
    // repeated failures do not pile up notes.
    EXPECT_EQ(WithoutNotSentNote(WithNotSentNote(kept, "again")), message);
  }
}

}  // namespace
}  // namespace qm::reportengine
