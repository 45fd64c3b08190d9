#include <string>

#include "core/oledate.h"
#include "general_fixture.h"
#include "posix/text_codec_posix.h"

namespace qm::test {
namespace {

class ErrorLogTest : public GeneralTest {
 protected:
  ErrorLogTest() {
    General::Module().sAppPath = u"/data";
    platform.clock.now = OleDateFromParts({2008, 12, 28, 9, 5, 7});
  }
  std::string Log(const Text& path) const {
    auto found = platform.files.Written().find(path);
    return found == platform.files.Written().end() ? std::string("<none>") : found->second;
  }
};

TEST_F(ErrorLogTest, AnErrorIsShownAndLoggedOverFiveLines) {
  struct Case {
    RunTimeError error;
    std::string line;
  } const cases[] = {
      {RunTimeError(3078, u"Cannot find the input table 'glcodes'.", u"DAO.Database"),
       "3078 - Cannot find the input table 'glcodes'."},
      // The database engine's errors are worth reading too.
      {RunTimeError(3024, u"Could not find file.", data::kJetSource),
       "3024 - Could not find file."},
      {RunTimeError(-2147467259, u"Unspecified error", u"Quillmoor"),
       "-2147467259 - Unspecified error"},
  };
  for (const auto& c : cases) {
    platform.messages.shown.clear();
    platform.files = FakeFiles();
    General::ReportError(u"Data Create Set", c.error);

    ASSERT_EQ(platform.messages.shown.size(), 1u);
    EXPECT_EQ(ToUtf8(platform.messages.shown[0].text),
              "General Errors...\r\n\r\n" + c.line + "\r\n\r\n");
    EXPECT_EQ(platform.messages.shown[0].caption, u"Data Create Set");
    EXPECT_EQ(Log(u"/data/errDec08.log"),
              "28/12/08 09:05:07 General Errors...\r\n\r\n" + c.line + "\r\n\r\n\r\n");
  }
}

TEST_F(ErrorLogTest, WithoutAnErrorTheMessageIsEmpty) {
  General::ReportError(u"Data EOF");
  General::ReportError(u"Move Next", RunTimeError(0, u"", u""));
  ASSERT_EQ(platform.messages.shown.size(), 2u);
  EXPECT_EQ(platform.messages.shown[0].text, u"");
  EXPECT_EQ(platform.messages.shown[0].caption, u"Data EOF");
  EXPECT_EQ(platform.messages.shown[1].text, u"");
  // Two entries in the same second carry the same stamp.
  EXPECT_EQ(Log(u"/data/errDec08.log"), "28/12/08 09:05:07 \r\n28/12/08 09:05:07 \r\n");
}

TEST_F(ErrorLogTest, TheMonthNamesTheFileInTheUsersLanguage) {
  platform.locale.locale.dateSeparator = u'.';
  platform.locale.locale.shortDate = u"dd.MM.yyyy";
  platform.locale.locale.decimalSign = u',';
  platform.locale.locale.monthAbbreviations = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                                               u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  General::WriteErrorLog(u"eins");
  platform.clock.now = OleDateFromParts({2009, 3, 1, 23, 59, 0});
  General::WriteErrorLog(u"zwei");
  EXPECT_EQ(Log(u"/data/errDez08.log"), "28.12.08 09:05:07 eins\r\n");
  EXPECT_EQ(Log(u"/data/errMär09.log"), "01.03.09 23:59:00 zwei\r\n");
  EXPECT_EQ(platform.files.Written().size(), 2u);  // a new month, a new file
}

TEST_F(ErrorLogTest, TheEntryIsInTheSystemsCodeSet) {
  posix::PosixTextCodec latin1("ISO-8859-1");
  platform::Platform withLatin1 = platform::Current();
  withLatin1.codec = &latin1;
  const platform::Platform previous = platform::Install(withLatin1);
  General::WriteErrorLog(u"Mär \u20AC");
  platform::Install(previous);
  EXPECT_EQ(Log(u"/data/errDec08.log"), "28/12/08 09:05:07 M\xE4r ?\r\n");
}

TEST_F(ErrorLogTest, WithoutADataFolderTheLogGoesToTheRoot) {
  General::Module().sAppPath.clear();
  General::WriteErrorLog(u"early");
  EXPECT_EQ(Log(u"/errDec08.log"), "28/12/08 09:05:07 early\r\n");
}

TEST_F(ErrorLogTest, AFolderThatCannotBeWrittenStillShowsTheBox) {
  General::Module().sAppPath = u"/readonly";
  platform.files.RefuseWritesUnder(u"/readonly");
  General::ReportError(u"Start ADO", RunTimeError(3024, u"Could not find file.", u"DAO"));
  EXPECT_EQ(platform.messages.shown.size(), 1u);  // and nothing else is shown
  EXPECT_TRUE(platform.files.Written().empty());
}

}  // namespace
}  // namespace qm::test
