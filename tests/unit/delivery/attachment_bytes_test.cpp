// A message carries the report its run wrote, read from the run's own open
// file: whatever another process has since put under the report's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "posix/write_all.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/pending_file.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

TEST(DeliveryAttachment, IsTheRunsOwnBytesWhateverTheNameNowHolds) {
  test::TempFolder folder;
  PendingFile file(folder.Path(), "Expenses");
  ASSERT_TRUE(posix::WriteAll(file.Descriptor(), test::FakePdfBytes()));
  file.PublishAs("Expenses-0001.pdf");
  // Another run's report renamed over the name.
  test::WriteFile(folder.Path("other.pdf"), "%PDF-1.4 another run's report");
  ASSERT_EQ(std::rename(folder.Path("other.pdf").c_str(), file.Path().c_str()), 0);

  Document document;
  document.pdfPath = file.Path();
  document.pdfFile = file.Descriptor();
  document.title = "Expenses-0001";
  DeliveryConfig config;
  config.outputDir = folder.Path("out");
  ::testing::internal::CaptureStderr();
  MailSummary summary;
  MailDelivery delivery(config, summary);
  const std::string path = delivery
                               .Deliver(report::OutputTarget::kOutbox, document,
                                        "owner@example.com", "Property Expense Details")
                               .where;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::ParseMail(test::ReadFile(path))["attachment"], test::FakePdfBytes());
}

}  // namespace
}  // namespace qm::reportengine
