// The gallery picker against a scripted service: the typing pause, the search length
// rule, paging with repeated cursors and duplicates, "Try again", selection while a page
// loads, choosing, the gallery button's text, and the picker closing on every change
// that makes it stale.
#include "ui/galleries.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <atomic>
#include <chrono>

#include "base/clock.h"
#include "brand/theme.h"
#include "ui/service_fixture.h"

namespace brenvale::ui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Answer;
using testing::GalleryJson;
using testing::Gate;
using testing::PageJson;
using testing::ScriptedService;
using testing::WaitUntil;

using GalleryPickerTest = testing::ServiceWindowTest;

// Decodes the search terms from the recorded gallery requests, in the order they were recorded.
// Requests without a search, such as the page loaded when the picker opens, are left out, so an
// empty result means that no search was sent, not that the service was never asked.
std::vector<std::string> searchesSent(const ScriptedService& service) {
  std::vector<std::string> searches;
  for (const auto& r : service.Requests("/api/gallery-plugin/destinations")) {
    httplib::Request parsed;
    // Without a "?" in the path, find gives npos and adding 1 wraps to 0, so the whole path is
    // parsed. That does no harm, because the check below skips such a request.
    httplib::detail::parse_query_text(r.path.substr(r.path.find('?') + 1), parsed.params);
    if (r.path.find("search=") != std::string::npos)
      searches.push_back(parsed.get_param_value("search"));
  }
  return searches;
}

TEST_F(GalleryPickerTest, ShowsTheFirstPageAndChoosesAGalleryWithItsScenes) {
  ScriptedService service;
  // Pages maps the cursor in a request to the page it gets, with "" standing for the first page.
  // This page names no next cursor, which is why "Show more" has to be disabled below.
  service.Pages({{"", PageJson({GalleryJson("g1", "Harbour Wedding 2024",
                                            {{"s1", "Ceremony"}, {"s2", "Party"}}),
                                GalleryJson("g2", "", {}, "Ben Ortiz")})}});
  Window& w = connectTo(service);
  EXPECT_EQ(galleryButton()->text(), "Choose gallery");
  QDialog* dialog = openPicker();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Choose gallery");
  EXPECT_EQ(dialog->size(), QSize(540, 420));
  EXPECT_EQ(pickerSearch()->placeholderText(), "Search galleries");
  EXPECT_EQ(pickerRows(), QStringList({"Harbour Wedding 2024", "Untitled gallery"}));
  EXPECT_EQ(pickerStatus(), "");
  EXPECT_FALSE(pickerButton("Show more")->isEnabled()) << "the only page";
  EXPECT_FALSE(pickerButton("Choose gallery")->isEnabled()) << "nothing selected";

  pickerList()->setCurrentIndex(pickerList()->model()->index(0, 0));
  testing::SaveScreenshot(dialog, "gallery_picker_light");
  brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
  testing::SaveScreenshot(dialog, "gallery_picker_dark");
  // The theme was applied to the whole application, not just to this dialog, so the standard
  // palette is put back before the test goes on.
  brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());

  chooseGallery("Harbour Wedding 2024");
  EXPECT_EQ(w.galleryPicker(), nullptr);
  // The closed dialog is still read through the old pointer, so choosing a gallery may hide it but
  // must not delete it on the spot.
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(w.destination().Gallery, "g1");
  EXPECT_EQ(w.destination().Name, "Harbour Wedding 2024");
  EXPECT_EQ(w.destination().Scene, "");
  EXPECT_EQ(galleryButton()->text(), "Harbour Wedding 2024");
  // "No scene" comes last in the list and is still the current entry: choosing a gallery must not
  // pick its first scene for the user.
  EXPECT_EQ(sceneItems(), QStringList({"Ceremony", "Party", "No scene"}));
  EXPECT_EQ(scenes()->currentText(), "No scene");
  EXPECT_TRUE(scenes()->isEnabled());
  EXPECT_TRUE(testing::FindButton(w.window(), "Choose photo")->isEnabled());
}

TEST_F(GalleryPickerTest, OnlyTheSearchTypedBeforeAPauseReachesTheService) {
  ScriptedService service;
  // The row's title repeats the search that was received, so the rows on screen show which request
  // they answer. The unfiltered page loaded on opening reads "All".
  service.Galleries([](const httplib::Request& req, httplib::Response& res) {
    const std::string search = req.get_param_value("search");
    Answer(res, PageJson({GalleryJson("g-" + search, search.empty() ? "All" : search)}));
  });
  base::ManualClock clock;
  Window& w = connectTo(service);
  w.SetSearchClock(clock);
  openPicker();

  // Every keystroke starts a wait for the pause and ends the one before.
  QTest::keyClicks(pickerSearch(), "wed");
  // Sleeps lists the waits started so far, and Sleepers counts those still running: three keys
  // start three waits and leave one. The test must see that last wait before it moves the clock,
  // or the advance could come before the wait begins and not count towards it.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps().size() == 3 && clock.Sleepers() == 1; }));
  clock.Advance(200ms);  // a pause shorter than 300 ms
  QTest::keyClicks(pickerSearch(), "ding");
  // Four more keys make seven waits. The wait for "wed" had 100 ms left when "d" was typed; if
  // typing did not end it, the next advance of 300 ms would send "wed" as well.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleeps().size() == 7 && clock.Sleepers() == 1; }));
  EXPECT_TRUE(searchesSent(service).empty());
  clock.Advance(300ms);

  ASSERT_TRUE(WaitUntil([&] { return pickerRows() == QStringList({"wedding"}); }));
  EXPECT_EQ(searchesSent(service), std::vector<std::string>({"wedding"}));
}

// The limit counts UTF-16 units of the trimmed text, neither bytes nor visible characters. 101
// camera signs are 202 units and refused, while 100 are exactly 200 and pass, although they take
// 400 bytes in UTF-8.
TEST_F(GalleryPickerTest, SearchesOverTwoHundredUnitsAreRefusedWithoutARequest) {
  ScriptedService service;
  service.Galleries([](const httplib::Request& req, httplib::Response& res) {
    Answer(res, PageJson({GalleryJson(
                    "g", "Found " + std::to_string(req.get_param_value("search").size()))}));
  });
  base::ManualClock clock;
  Window& w = connectTo(service);
  w.SetSearchClock(clock);
  openPicker();

  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB7");  // outside the BMP: 2 units
  struct Case {
    const char* name;
    QString text;
    bool refused;
  };
  const Case cases[] = {
      {"201 characters", QString(201, 'x'), true},
      {"200 characters with surrounding spaces", "  " + QString(200, 'y') + " \t", false},
      {"101 characters outside the BMP", emoji.repeated(101), true},
      {"100 characters outside the BMP", emoji.repeated(100), false},
  };
  std::vector<std::string> accepted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service and the clock keep their records across the cases, so each case compares with
    // the counts from just before its own text is set.
    const size_t before = searchesSent(service).size();
    const size_t waits = clock.Sleeps().size();
    pickerSearch()->setText(c.text);
    // A refusal takes effect within setText: the message is there, the old rows are gone and no
    // wait has begun, so there is nothing to wait for before checking.
    if (c.refused) {
      EXPECT_EQ(pickerStatus(), "Use 200 characters or fewer.");
      EXPECT_TRUE(pickerRows().isEmpty());
      EXPECT_FALSE(pickerButton("Show more")->isEnabled());
      EXPECT_EQ(clock.Sleeps().size(), waits) << "nothing was started";
      continue;
    }
    accepted.push_back(c.text.trimmed().toStdString());
    ASSERT_TRUE(WaitUntil([&] { return clock.Sleepers() == 1; }));
    clock.Advance(300ms);
    // Both conditions are needed. The request is recorded before its answer has reached the
    // picker, and the picker may not be loading yet while the typing pause still runs.
    ASSERT_TRUE(
        WaitUntil([&] { return searchesSent(service).size() == before + 1 && !pickerLoading(); }));
    EXPECT_EQ(pickerRows().size(), 1);
  }
  EXPECT_EQ(searchesSent(service), accepted) << "sent trimmed, refused ones never";
}

TEST_F(GalleryPickerTest, ARepeatedCursorEndsThePagingWithAnError) {
  struct Case {
    const char* name;
    std::map<std::string, json> pages;
    int showMore;  // presses of "Show more" before the repeat arrives
    QStringList rows;
  };
  // In the first case the answer to c1 names c1 again, so one press is enough. In the second the
  // cursors run c1, c2, c1: the last answer differs from the cursor just sent (c2), so the picker
  // has to remember every cursor of this listing and not only the latest. Without that rule "Show
  // more" would go round in circles.
  const Case cases[] = {
      {"the cursor that was sent",
       {{"", PageJson({GalleryJson("a", "A")}, "c1")},
        {"c1", PageJson({GalleryJson("b", "B")}, "c1")}},
       1,
       {"A"}},
      {"a cursor seen before",
       {{"", PageJson({GalleryJson("a", "A")}, "c1")},
        {"c1", PageJson({GalleryJson("b", "B")}, "c2")},
        {"c2", PageJson({GalleryJson("c", "C")}, "c1")}},
       2,
       {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    service.Pages(c.pages);
    connectTo(service);
    openPicker();
    for (int i = 0; i < c.showMore; ++i) {
      ASSERT_TRUE(pickerButton("Show more")->isEnabled());
      pickerButton("Show more")->click();
      ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
    }
    EXPECT_EQ(pickerStatus(), "Could not load galleries. Try again.");
    ASSERT_NE(pickerButton("Try again"), nullptr);
    EXPECT_TRUE(pickerButton("Try again")->isEnabled());
    EXPECT_EQ(pickerRows(), c.rows) << "the repeated page is not added";
    // Ends this round's window while its service still exists, since the service is destroyed at
    // the end of the loop body. The next round connects to a new one.
    window_.reset();
  }
}

TEST_F(GalleryPickerTest, TryAgainStartsOverAfterAFailedFirstPageAndRepeatsALaterOne) {
  ScriptedService service;
  // The handler captures by value, so the counts and their lock are shared through pointers:
  // copies of the handler then use up the same failures. The lock is there because requests are
  // answered outside the test's own thread.
  auto failures = std::make_shared<std::map<std::string, int>>();  // by cursor
  auto mu = std::make_shared<std::mutex>();
  (*failures)[""] = 1;
  (*failures)["c1"] = 1;
  service.Galleries([=](const httplib::Request& req, httplib::Response& res) {
    const std::string cursor = req.get_param_value("cursor");
    {
      std::lock_guard lock(*mu);
      // The count is compared before it is lowered. A cursor starting at 1 fails once, leaving 0,
      // and its next request is answered. A cursor without an entry starts at 0 and does not fail.
      if ((*failures)[cursor]-- > 0) return Answer(res, {{"error", "busy"}}, 500);
    }
    if (cursor.empty())
      return Answer(res, PageJson({GalleryJson("a", "A"), GalleryJson("b", "B")}, "c1"));
    Answer(res, PageJson({GalleryJson("c", "C")}));
  });
  connectTo(service);
  openPicker();
  EXPECT_EQ(pickerStatus(), "Could not load galleries. Try again.");
  EXPECT_TRUE(pickerRows().isEmpty());

  pickerButton("Try again")->click();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  EXPECT_EQ(pickerRows(), QStringList({"A", "B"}));
  // After a failed first page there is no cursor to go back to, so the request must carry no query
  // at all.
  EXPECT_EQ(service.Requests("/api/gallery-plugin/destinations").back().path,
            "/api/gallery-plugin/destinations")
      << "started over, without a cursor";

  pickerButton("Show more")->click();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  EXPECT_EQ(pickerStatus(), "Could not load galleries. Try again.");
  EXPECT_EQ(pickerRows(), QStringList({"A", "B"})) << "the rows already shown stay";

  pickerButton("Try again")->click();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  // After a failed later page the same cursor is asked for again. Starting over here would throw
  // away the rows A and B that the user already sees.
  EXPECT_EQ(service.Requests("/api/gallery-plugin/destinations").back().path,
            "/api/gallery-plugin/destinations?cursor=c1");
  EXPECT_EQ(pickerRows(), QStringList({"A", "B", "C"}));
  EXPECT_EQ(pickerButton("Show more")->text(), "Show more");
  EXPECT_FALSE(pickerButton("Show more")->isEnabled()) << "the last page";
}

TEST_F(GalleryPickerTest, AGalleryOnTwoPagesOrTwiceOnOneIsListedOnce) {
  ScriptedService service;
  // Galleries are told apart by id, not title. "a" comes twice on the first page and "b" returns
  // on the second, each with a new title, and neither the second row nor the new title may appear.
  service.Pages(
      {{"", PageJson({GalleryJson("a", "A"), GalleryJson("b", "B"), GalleryJson("a", "A again")},
                     "c1")},
       {"c1", PageJson({GalleryJson("b", "B later"), GalleryJson("c", "C")})}});
  connectTo(service);
  openPicker();
  pickerButton("Show more")->click();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  EXPECT_EQ(pickerRows(), QStringList({"A", "B", "C"})) << "the first occurrence is kept";
}

TEST_F(GalleryPickerTest, EmptyPagesSayWhetherToKeepLooking) {
  ScriptedService service;
  // The first page is empty but names a next cursor, so galleries may still follow. Only the
  // second page, empty and without a cursor, allows the picker to say that none were found.
  service.Pages({{"", PageJson({}, "c1")}, {"c1", PageJson({})}});
  connectTo(service);
  openPicker();
  EXPECT_EQ(pickerStatus(), "Choose Show more to keep looking.");
  EXPECT_TRUE(pickerButton("Show more")->isEnabled());
  pickerButton("Show more")->click();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  EXPECT_EQ(pickerStatus(), "No galleries found.");
  EXPECT_FALSE(pickerButton("Show more")->isEnabled());
}

TEST_F(GalleryPickerTest, SelectingWhileAPageLoadsLeavesNothingSelected) {
  ScriptedService service;
  Gate gate;
  // The first page is answered at once, and the second waits at the gate. This keeps the picker
  // loading for as long as the test needs to try a selection.
  service.Galleries([&gate](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("cursor").empty())
      return Answer(res, PageJson({GalleryJson("a", "A")}, "c1"));
    gate.Wait();
    Answer(res, PageJson({GalleryJson("b", "B")}));
  });
  connectTo(service);
  openPicker();
  pickerButton("Show more")->click();
  ASSERT_TRUE(pickerLoading());
  // Makes a row current from code, which does not depend on the list accepting clicks. The
  // selection must be undone even then, or "Choose gallery" could act on a list that is about to
  // change.
  pickerList()->setCurrentIndex(pickerList()->model()->index(0, 0));
  EXPECT_FALSE(pickerList()->selectionModel()->hasSelection());
  EXPECT_FALSE(pickerButton("Choose gallery")->isEnabled());

  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
  EXPECT_EQ(pickerRows(), QStringList({"A", "B"}));
  // The attempt made during loading is not remembered: once the page has arrived, the user has to
  // select again.
  EXPECT_FALSE(pickerButton("Choose gallery")->isEnabled());
}

TEST_F(GalleryPickerTest, AnExpiredSessionAsksToReconnect) {
  ScriptedService service;
  // A 401 gets its own text pointing to Settings, unlike the 500 in the test above, which gives
  // the general message. "Try again" stays usable in both cases.
  service.Galleries([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "expired"}}, 401);
  });
  connectTo(service);
  openPicker();
  EXPECT_EQ(pickerStatus(), "Could not access galleries. Reconnect your account in Settings.");
  ASSERT_NE(pickerButton("Try again"), nullptr);
  EXPECT_TRUE(pickerButton("Try again")->isEnabled());
}

TEST_F(GalleryPickerTest, TheGalleryButtonCutsTitlesLongerThanTwentyFourCharacters) {
  const std::string thirty = "Ærøskøbing Harbour Wedding 24";  // 29 code points, 32 bytes
  // The cases below rest on exact lengths, so these are checked first. With the "!" the long title
  // has 30 characters, and the other has exactly 24.
  ASSERT_EQ(QString::fromStdString(thirty + "!").size(), 30);
  const std::string twentyFour = "Orchard Portraits 2024 ✦";
  ASSERT_EQ(QString::fromStdString(twentyFour).size(), 24);
  ScriptedService service;
  service.Pages({{"", PageJson({GalleryJson("g30", thirty + "!"), GalleryJson("g24", twentyFour),
                                GalleryJson("g0", "")})}});
  connectTo(service);
  struct Case {
    QString row;
    QString button;
  };
  // A cut title keeps 23 characters and adds the ellipsis, 24 in all: "Ærøskøbing Harbour Wedd…".
  // The title of exactly 24 stays whole, although it is longer than that in bytes. An empty title
  // reads differently in the list and on the button.
  const Case cases[] = {
      {QString::fromStdString(thirty + "!"), QString::fromStdString(thirty).left(23) + "…"},
      {QString::fromStdString(twentyFour), QString::fromStdString(twentyFour)},
      {"Untitled gallery", "Selected gallery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.toStdString());
    openPicker();
    chooseGallery(c.row);
    EXPECT_EQ(galleryButton()->text(), c.button);
  }
}

TEST_F(GalleryPickerTest, ThePickerClosesOnAnUploadLink) {
  ScriptedService service;
  service.Pages({{"", PageJson({GalleryJson("g1", "Harbour")})}});
  Gate resolving;
  // The answer is held back so that the checks right after Activate see the picker closed by the
  // link's arrival and not by its result.
  service.Destination([&](const httplib::Request&, httplib::Response& res) {
    resolving.Wait();
    Answer(res, {{"accountId", "acct-1"},
                 {"accountName", "Ana"},
                 {"galleryId", "g1"},
                 {"galleryName", "Harbour"}});
  });
  Window& w = connectTo(service);
  QDialog* dialog = openPicker();
  w.Activate("brenvale-uploader://upload?handoff=" + std::string(64, 'b'));
  EXPECT_EQ(w.galleryPicker(), nullptr);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(galleryButton()->isEnabled()) << "while the link is resolved";
  resolving.Open();
  ASSERT_TRUE(WaitUntil([&] { return galleryButton()->isEnabled(); }));
  // Nothing was chosen in the picker, so this name can only come from the answer to the link.
  EXPECT_EQ(galleryButton()->text(), "Harbour");
}

TEST_F(GalleryPickerTest, ThePickerClosesWhenAnIntakeStarts) {
  ScriptedService service;
  service.Pages({{"", PageJson({GalleryJson("g1", "Harbour")})}});
  Window& w = connectTo(service);
  openPicker();
  // A gallery has to be chosen first, because AddPaths refuses to start an intake without one and
  // the picker would then have no reason to close.
  chooseGallery("Harbour");

  // Photos dropped while the picker is open start an intake, which closes it.
  testing::TempDir photos;
  QDialog* dialog = openPicker();
  ASSERT_NE(dialog, nullptr);
  // The folder is empty. The picker closes because an intake starts, whether or not it finds a
  // photo, and it has closed by the time AddPaths returns.
  w.AddPaths({photos.path()});
  EXPECT_EQ(w.galleryPicker(), nullptr);
  EXPECT_FALSE(dialog->isVisible());
}

// A page that never comes ends at the picker's time-out (shortened here) as a failed
// page, and "Try again" then asks again.
TEST_F(GalleryPickerTest, APageThatNeverComesTimesOutAndCanBeTriedAgain) {
  ScriptedService service;
  Gate release;
  std::atomic<int> asked{0};
  service.Galleries([&](const httplib::Request&, httplib::Response& res) {
    // Only the first request sees 0 and waits; later ones are answered at once. The counter is
    // atomic because the handlers run outside the test's thread, possibly two at a time.
    if (asked++ == 0) release.Wait();
    Answer(res, PageJson({GalleryJson("a", "Harbour")}));
  });
  Window& w = connectTo(service);
  w.SetGalleryPageLimit(200ms);
  openPicker();
  ASSERT_TRUE(WaitUntil([&] { return pickerStatus() == "Could not load galleries. Try again."; }));
  EXPECT_TRUE(pickerRows().isEmpty());
  // Lets the held handler finish. Its request has already been given up, so the rows have to come
  // from the second one.
  release.Open();
  pickerButton("Try again")->click();
  ASSERT_TRUE(WaitUntil([&] { return pickerRows() == QStringList({"Harbour"}); }));
  // Exactly two requests: the time-out itself does not ask again, only the button does.
  EXPECT_EQ(asked, 2);
}

TEST_F(GalleryPickerTest, ClosingThePickerDropsItsWaitingSearchAndQuittingEndsAHangingRequest) {
  ScriptedService service;
  service.Galleries([&](const httplib::Request& req, httplib::Response& res) {
    // Only searches are left hanging. The page without a search must still be answered, or the
    // picker could not finish opening.
    if (!req.get_param_value("search").empty()) service.server().Hold();
    Answer(res, PageJson({GalleryJson("a", "A")}));
  });
  base::ManualClock clock;
  Window& w = connectTo(service);
  w.SetSearchClock(clock);

  // Closed during the typing pause: the search is never sent.
  openPicker();
  pickerSearch()->setText("harbour");
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleepers() == 1; }));
  pickerButton("Cancel")->click();
  EXPECT_EQ(w.galleryPicker(), nullptr);
  // Closing must end the wait itself. The clock then moves well past the 300 ms pause to show that
  // nothing is left that could still send the search.
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleepers() == 0; }));
  clock.Advance(1s);
  EXPECT_TRUE(searchesSent(service).empty());

  // A service that never answers does not hold up the window's end.
  openPicker();
  pickerSearch()->setText("orchard");
  ASSERT_TRUE(WaitUntil([&] { return clock.Sleepers() == 1; }));
  clock.Advance(300ms);
  // The window may end only after the request has reached the service. Otherwise no request would
  // be hanging, and the time measured below would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return searchesSent(service).size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  window_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace brenvale::ui
