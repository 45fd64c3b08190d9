// Delivery settings from the environment.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "reportengine/delivery/delivery.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

using test::ScopedEnv;

constexpr const char* kVariables[] = {
    "QUILLMOOR_OUTPUT_TARGET", "QUILLMOOR_OUTPUT_DIR",       "QUILLMOOR_PRINT_COMMAND",
    "QUILLMOOR_SMTP_URL",      "QUILLMOOR_SMTP_USER",        "QUILLMOOR_SMTP_PASSWORD_FILE",
    "QUILLMOOR_MAIL_FROM",     "QUILLMOOR_SMTP_PASSWORD",    "QUILLMOOR_SMTP_CA_FILE",
    "QUILLMOOR_SMTP_TIMEOUT",  "QUILLMOOR_SMTP_REQUIRE_TLS", "QUILLMOOR_PRINTER",
    "QUILLMOOR_COPIES",        "QUILLMOOR_PRINT_TITLE",
};

// Every delivery variable unset for the test, then the ones it sets.
class DeliveryConfigTest : public ::testing::Test {
 protected:
  DeliveryConfigTest() {
    for (const char* name : kVariables)
      cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }
  // The last set is undone first: a variable set twice gets back the value
  // it had before the first, not the first's.
  ~DeliveryConfigTest() override {
    while (!cleared_.empty()) cleared_.pop_back();
  }
  void Set(const char* name, const std::string& value) {
    cleared_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  // The configuration read, and what was said on standard error meanwhile.
  DeliveryConfig Read(std::string* err = nullptr, const DeliveryOverrides& overrides = {}) {
    ::testing::internal::CaptureStderr();
    DeliveryConfig config;
    try {
      config = DeliveryConfig::FromEnvironment(overrides);
    } catch (...) {
      const std::string ignored = ::testing::internal::GetCapturedStderr();
      throw;
    }
    const std::string captured = ::testing::internal::GetCapturedStderr();
    if (err) *err = captured;
    return config;
  }
  // Why a mail setting is refused, or "". Reading never fails on one: a
  // run that sends no mail must not stop for it.
  std::string ReadFailure() {
    const DeliveryConfig config = Read();
    return config.mailFromProblem.empty() ? config.smtpProblem : config.mailFromProblem;
  }
  // The message of a setting that stops every run, or "".
  std::string Refusal() {
    try {
      Read();
    } catch (const RunTimeError& error) {
      return ToUtf8(error.Description());
    }
    return "";
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

TEST_F(DeliveryConfigTest, UnsetAndEmptyVariablesGiveTheDefaults) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "unset");
    if (empty) {
      for (const char* name : kVariables) Set(name, "");
    }
    std::string err;
    const DeliveryConfig config = Read(&err);
    EXPECT_EQ(config.startTarget, 0);
    EXPECT_EQ(config.outputDir, ".");
    EXPECT_EQ(config.printCommand, "lp");
    EXPECT_EQ(config.smtpUrl, "");
    EXPECT_EQ(config.smtpUser, "");
    EXPECT_EQ(config.smtpPasswordFile, "");
    EXPECT_EQ(config.mailFrom, "quillmoor@localhost");
    EXPECT_EQ(config.mailFromName, "");
    EXPECT_EQ(config.smtpCaFile, "");
    EXPECT_FALSE(config.smtpRequireTls);
    EXPECT_EQ(config.smtpTimeoutSeconds, 30);
    EXPECT_EQ(config.smtpProblem + config.mailFromProblem, "");
    EXPECT_EQ(err, empty ? "quillmoor: QUILLMOOR_SMTP_PASSWORD is ignored; put the password in a "
                           "file and name it in QUILLMOOR_SMTP_PASSWORD_FILE\n"
                         : "");
  }
}

TEST_F(DeliveryConfigTest, EveryVariableIsRead) {
  Set("QUILLMOOR_OUTPUT_TARGET", "7");
  Set("QUILLMOOR_OUTPUT_DIR", "/srv/reports");
  Set("QUILLMOOR_PRINT_COMMAND", "lp -d office");
  Set("QUILLMOOR_SMTP_URL", "smtps://mail.example.com:465");
  Set("QUILLMOOR_SMTP_USER", "reporter");
  Set("QUILLMOOR_SMTP_PASSWORD_FILE", "/etc/quillmoor/smtp-password");
  Set("QUILLMOOR_MAIL_FROM", "Quillmoor Reports <reports@example.com>");
  Set("QUILLMOOR_SMTP_CA_FILE", "/etc/quillmoor/office-ca.pem");
  Set("QUILLMOOR_SMTP_TIMEOUT", "5");
  Set("QUILLMOOR_SMTP_REQUIRE_TLS", "yes");
  Set("QUILLMOOR_PRINTER", "office");
  Set("QUILLMOOR_COPIES", "2");
  Set("QUILLMOOR_PRINT_TITLE", "Expenses 2024-01-01 to 2024-12-31");
  std::string err;
  const DeliveryConfig config = Read(&err);
  EXPECT_EQ(config.printer, "office");
  EXPECT_EQ(config.copies, 2);
  EXPECT_EQ(config.printTitle, "Expenses 2024-01-01 to 2024-12-31");
  EXPECT_EQ(config.startTarget, 7);
  EXPECT_EQ(config.outputDir, "/srv/reports");
  EXPECT_EQ(config.printCommand, "lp -d office");
  EXPECT_EQ(config.smtpUrl, "smtps://mail.example.com:465");
  EXPECT_EQ(config.smtpUser, "reporter");
  EXPECT_EQ(config.smtpPasswordFile, "/etc/quillmoor/smtp-password");
  EXPECT_EQ(config.mailFrom, "reports@example.com");
  EXPECT_EQ(config.mailFromName, "Quillmoor Reports");
  EXPECT_EQ(config.smtpCaFile, "/etc/quillmoor/office-ca.pem");
  EXPECT_EQ(config.smtpTimeoutSeconds, 5);
  EXPECT_TRUE(config.smtpRequireTls);
  EXPECT_EQ(config.smtpProblem + config.mailFromProblem, "");
  EXPECT_EQ(err, "");
}

// The host's own settings win, and the variables they replace are not read:
// a bad one neither warns nor refuses.
TEST_F(DeliveryConfigTest, TheHostsOverridesWinOverTheirVariables) {
  DeliveryOverrides overrides;
  overrides.startTarget = 2;
  overrides.outputDir = "/srv/given";
  overrides.printer = "front-desk";
  overrides.copies = 3;
  overrides.printTitle = "Expenses 2025-01-01 to 2025-12-31";
  for (const bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "bad variables" : "good variables");
    Set("QUILLMOOR_OUTPUT_TARGET", bad ? "printer" : "7");
    Set("QUILLMOOR_OUTPUT_DIR", "/srv/reports");
    Set("QUILLMOOR_PRINTER", "office");
    Set("QUILLMOOR_COPIES", bad ? "0" : "2");
    Set("QUILLMOOR_PRINT_TITLE", "stale");
    Set("QUILLMOOR_PRINT_COMMAND", "lp -o duplex");
    std::string err;
    const DeliveryConfig config = Read(&err, overrides);
    EXPECT_EQ(config.startTarget, 2);
    EXPECT_EQ(config.outputDir, "/srv/given");
    EXPECT_EQ(config.printer, "front-desk");
    EXPECT_EQ(config.copies, 3);
    EXPECT_EQ(config.printTitle, "Expenses 2025-01-01 to 2025-12-31");
    EXPECT_EQ(config.printCommand, "lp -o duplex") << "what is not overridden is still read";
    EXPECT_EQ(err, "");
  }
}

TEST_F(DeliveryConfigTest, ATargetThatIsNotAWholeNumberIsPassedOverWithAWarning) {
  const std::pair<std::string, int32_t> good[] = {{"6", 6}, {"-1", -1}, {"2147483647", 2147483647}};
  for (const auto& [text, target] : good) {
    Set("QUILLMOOR_OUTPUT_TARGET", text);
    std::string err;
    EXPECT_EQ(Read(&err).startTarget, target) << text;
    EXPECT_EQ(err, "");
  }
  const std::pair<std::string, std::string> bad[] = {
      {"printer", R"("printer")"},
      {"6x", R"("6x")"},
      {"6 ", R"("6 ")"},
      {"2.5", R"("2.5")"},
      {"2147483648", R"("2147483648")"},
      {"7\n", R"("7\n")"},
  };
  for (const auto& [text, shown] : bad) {
    Set("QUILLMOOR_OUTPUT_TARGET", text);
    std::string err;
    EXPECT_EQ(Read(&err).startTarget, 0) << text;
    EXPECT_EQ(err, "quillmoor: QUILLMOOR_OUTPUT_TARGET " + shown +
                       " is not a whole number; using target 0\n");
  }
}

TEST_F(DeliveryConfigTest, CopiesAreAWholeNumberFromOneTo9999OrRefused) {
  const std::pair<std::string, int> good[] = {{"1", 1}, {"12", 12}, {"9999", 9999}};
  for (const auto& [text, copies] : good) {
    Set("QUILLMOOR_COPIES", text);
    EXPECT_EQ(Read().copies, copies) << text;
  }
  for (const std::string bad : {"0", "-1", "10000", "two", "2 ", "1.5"}) {
    Set("QUILLMOOR_COPIES", bad);
    EXPECT_EQ(Refusal(),
              "QUILLMOOR_COPIES \"" + bad + "\" is not a number of copies from 1 to 9999");
  }
}

TEST_F(DeliveryConfigTest, OnlySmtpAndSmtpsUrlsThatNameAServerAreAccepted) {
  const std::string accepted[] = {
      "smtp://127.0.0.1:2525",
      "smtps://mail.example.com:465",
      "SMTP://mail.example.com",
      "smtp://[::1]:25",
      "smtp://mail.example.com:587/client.example.com",
  };
  for (const std::string& url : accepted) {
    Set("QUILLMOOR_SMTP_URL", url);
    EXPECT_EQ(Read().smtpUrl, url);
  }
  const std::pair<std::string, std::string> rejected[] = {
      {"mail.example.com:25", "it must start with smtp:// or smtps://"},
      {"http://mail.example.com", "it must start with smtp:// or smtps://"},
      {"smtp://", "it does not name a server"},
      {"smtp://:25", "it does not name a server"},
      {"smtp://mail example.com", "it does not name a server"},
      {"smtp://mail.example.com\r\n:25", "it does not name a server"},
      {"smtp://[::1:25", "it does not name a server"},
      {"smtp://mail.example.com:0", "its port is not a number from 1 to 65535"},
      {"smtp://mail.example.com:65536", "its port is not a number from 1 to 65535"},
      {"smtp://mail.example.com:smtp", "its port is not a number from 1 to 65535"},
      {"smtp://mail.example.com:", "its port is not a number from 1 to 65535"},
      {"smtp://mail.example.com:25/a?b", "only a host name to greet the server with may follow"},
  };
  for (const auto& [url, reason] : rejected) {
    SCOPED_TRACE(url);
    Set("QUILLMOOR_SMTP_URL", url);
    const std::string failure = ReadFailure();
    EXPECT_EQ(failure.find("QUILLMOOR_SMTP_URL "), 0u) << failure;
    EXPECT_NE(failure.find(" is not usable: " + reason), std::string::npos) << failure;
  }
}

// A URL with a user part may carry the password: it is refused and not
// repeated.
TEST_F(DeliveryConfigTest, AUrlWithAPasswordIsRefusedWithoutShowingIt) {
  Set("QUILLMOOR_SMTP_URL", "smtp://reporter:S3cret-Pass@mail.example.com:587");
  EXPECT_EQ(ReadFailure(),
            "QUILLMOOR_SMTP_URL is not usable: it must not hold a user or password (set "
            "QUILLMOOR_SMTP_USER and QUILLMOOR_SMTP_PASSWORD_FILE instead)");
}

// The password is only ever read from its file; one in the environment is
// not used and not shown.
TEST_F(DeliveryConfigTest, APasswordInTheEnvironmentIsIgnoredAndNotShown) {
  Set("QUILLMOOR_SMTP_PASSWORD", "S3cret-Pass");
  Set("QUILLMOOR_SMTP_USER", "reporter");
  std::string err;
  const DeliveryConfig config = Read(&err);
  EXPECT_NE(err.find("QUILLMOOR_SMTP_PASSWORD is ignored"), std::string::npos);
  EXPECT_EQ(err.find("S3cret-Pass"), std::string::npos);
  EXPECT_EQ(config.smtpPasswordFile, "");
}

TEST_F(DeliveryConfigTest, ASenderIsAnAddressWithOrWithoutADisplayName) {
  const std::tuple<std::string, std::string, std::string> accepted[] = {
      {"reports@example.com", "", "reports@example.com"},
      {"  reports@example.com ", "", "reports@example.com"},
      {"Quillmoor Reports <reports@example.com>", "Quillmoor Reports", "reports@example.com"},
      {"\"Hale, Margaret\" <m@example.com>", "Hale, Margaret", "m@example.com"},
      {"\"Say \\\"hi\\\"\" <m@example.com>", "Say \"hi\"", "m@example.com"},
      {"B\xC3\xBCro M\xC3\xBCller <b@example.com>", "B\xC3\xBCro M\xC3\xBCller", "b@example.com"},
      {"<reports@example.com>", "", "reports@example.com"},
  };
  for (const auto& [text, name, address] : accepted) {
    SCOPED_TRACE(text);
    Set("QUILLMOOR_MAIL_FROM", text);
    const DeliveryConfig config = Read();
    EXPECT_EQ(config.mailFromProblem, "");
    EXPECT_EQ(config.mailFromName, name);
    EXPECT_EQ(config.mailFrom, address);
  }
  const std::pair<std::string, std::string> refused[] = {
      {"reports@example.com\r\nBcc: spy@example.com",
       R"("reports@example.com\r\nBcc: spy@example.com")"},
      {"Reports\r\nBcc: x <r@example.com>", R"("Reports\r\nBcc: x <r@example.com>")"},
      {"Reports <r@example.com", R"("Reports <r@example.com")"},
      {"Reports <r@example.com>, x@y.com", R"("Reports <r@example.com>, x@y.com")"},
      {"Re\"ports <r@example.com>", R"("Re\"ports <r@example.com>")"},
  };
  for (const auto& [text, shown] : refused) {
    Set("QUILLMOOR_MAIL_FROM", text);
    EXPECT_EQ(ReadFailure(), "QUILLMOOR_MAIL_FROM " + shown +
                                 " is not an e-mail address such as reports@example.com or "
                                 "Quillmoor Reports <reports@example.com>");
  }
}

TEST_F(DeliveryConfigTest, TimeoutAndTlsSettingsThatCannotBeReadAreRefusedNamingThem) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"QUILLMOOR_SMTP_TIMEOUT", "0",
       "QUILLMOOR_SMTP_TIMEOUT \"0\" is not a number of seconds from 1 to 3600"},
      {"QUILLMOOR_SMTP_TIMEOUT", "3601",
       "QUILLMOOR_SMTP_TIMEOUT \"3601\" is not a number of seconds from 1 to 3600"},
      {"QUILLMOOR_SMTP_TIMEOUT", "5s",
       "QUILLMOOR_SMTP_TIMEOUT \"5s\" is not a number of seconds from 1 to 3600"},
      {"QUILLMOOR_SMTP_REQUIRE_TLS", "maybe",
       "QUILLMOOR_SMTP_REQUIRE_TLS \"maybe\" is neither yes nor no"},
  };
  for (const auto& [name, value, problem] : cases) {
    SCOPED_TRACE(value);
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    EXPECT_EQ(ReadFailure(), problem);
  }
}

}  // namespace
}  // namespace qm::reportengine
