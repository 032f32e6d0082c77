// The diagnostics report: what it tells, with the home folder as "~", and never a
// token, verifier or bridge token, even one that found its way into a job message.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>

#include "api/proxy_resolver.h"
#include "buildinfo/buildinfo.h"
#include "ui/diagnostics.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

const std::string kToken = buildinfo::TokenPrefix() + "Zk3q9L0pXw7RtY2mN5vB8cD1";
const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string kBridgeToken = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(DiagnosticsReportTest, TellsWhatWasFoundWithHomeShortenedAndNoSecrets) {
  DiagnosticsFacts facts;
  facts.Version = "0.3.6";
  facts.Channel = "development";
  facts.Platform = "Debian GNU/Linux 12, linux 6.1, xcb";
  facts.QtVersion = "6.4.2";
  facts.Tray = true;
  facts.Notifications = true;
  facts.UploadLimit = 2.5;
  facts.UploadsWait = "metered connection";
  facts.Proxy = "http://proxy.example:3128";
  facts.Home = "/home/ann";
  facts.Journal.Path = "/home/ann/.config/BRENVALE/queue.sqlite";
  facts.Journal.States = {{"complete", 12}, {"retrying", 2}};
  facts.Journal.Messages = {"Waiting to retry", "Upload refused for " + kToken,
                            "verifier " + kVerifier + " bridge " + kBridgeToken,
                            "Could not read /home/annex/a.jpg or /home/ann/b.jpg"};
  const std::string report = diagnosticsReport(facts);
  EXPECT_EQ(report,
            "BRENVALE Uploader diagnostics\n"
            "Version: 0.3.6 (development)\n"
            "Platform: Debian GNU/Linux 12, linux 6.1, xcb\n"
            "Qt: 6.4.2\n"
            "System tray: found\n"
            "Secret Service: not found\n"
            "Notification service: found\n"
            "Upload speed limit: 2.5 MB/s\n"
            "Uploads wait: metered connection\n"
            "Proxy: http://proxy.example:3128\n"
            "Data folder: ~/.config/BRENVALE\n"
            "Jobs by state:\n"
            "  complete: 12\n"
            "  retrying: 2\n"
            "Recent job messages:\n"
            "  Waiting to retry\n"
            "  Upload refused for [removed]\n"
            "  verifier [removed] bridge [removed]\n"
            "  Could not read /home/annex/a.jpg or ~/b.jpg\n");
}

class DiagnosticsWindowTest : public UploadFixture {};

TEST_F(DiagnosticsWindowTest, CopiedReportHoldsNoSavedTokenOrSecretFromTheJournal) {
  Window& w = connectedWindow();
  ASSERT_FALSE(connection_->Credentials->Save(base::Context::Background(), "acct-1", kToken));
  // Twenty-two jobs, each with its own message; two carry secrets.
  std::vector<journal::Candidate> candidates;
  for (int i = 0; i < 22; ++i) {
    journal::Candidate c;
    c.Filename = "IMG_" + std::to_string(i) + ".jpg";
    c.Path = dir_ / c.Filename;
    c.Bytes = 1000;
    candidates.push_back(c);
  }
  ASSERT_TRUE(store_
                  ->AcceptUploads(base::Context::Background(), candidates,
                                  {"gal-1", "", "Weddings"}, kAccount, origin())
                  .ok());
  journalSql("UPDATE upload_jobs SET payload=json_set(payload,'$.Message','Message '||rowid)");
  journalSql("UPDATE upload_jobs SET payload=json_set(payload,'$.Message','token " + kToken +
             "') WHERE rowid=21");
  journalSql("UPDATE upload_jobs SET payload=json_set(payload,'$.Message','bridge " + kBridgeToken +
             "'), state='retrying' WHERE rowid=22");

  // The desktop's proxy, set with a password that must not be copied.
  w.UseProxies(std::make_shared<api::ProxyResolver>(api::ProxyResolver::Options{},
                                                    [](const std::string&) {
                                                      return std::vector<std::string>{
                                                          "http://ann:harbour7@proxy.example:3128"};
                                                    }),
               "https://uploads.example");

  QGuiApplication::clipboard()->clear();
  w.window()->findChild<QAction*>("settingsAction")->trigger();
  auto* dialog = w.window()->findChild<QDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto* copy = dialog->findChild<QPushButton*>("copyDiagnostics");
  ASSERT_NE(copy, nullptr);
  copy->click();
  ASSERT_TRUE(WaitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
  const std::string report = QGuiApplication::clipboard()->text().toStdString();

  EXPECT_EQ(report.find(kToken), std::string::npos) << report;
  EXPECT_EQ(report.find(kBridgeToken), std::string::npos) << report;
  EXPECT_EQ(report.find(buildinfo::TokenPrefix()), std::string::npos) << report;
  EXPECT_NE(report.find("Version: " + buildinfo::Version()), std::string::npos);
  EXPECT_NE(report.find("  queued: 21\n  retrying: 1\n"), std::string::npos) << report;
  // The twenty newest distinct messages, newest first.
  EXPECT_NE(report.find("Recent job messages:\n  bridge [removed]\n  token [removed]\n"
                        "  Message 20\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("  Message 3\n"), std::string::npos);
  EXPECT_EQ(report.find("  Message 2\n"), std::string::npos);
  EXPECT_NE(report.find("Upload speed limit: none\nUploads wait: no\nProxy: "
                        "http://proxy.example:3128\nData folder: " +
                        dir_.path()),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("harbour7"), std::string::npos) << report;
  EXPECT_TRUE(statusReads("Copied diagnostics to the clipboard."));
  dialog->close();
}

}  // namespace
}  // namespace brenvale::ui
