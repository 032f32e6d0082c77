// The scene choice against a scripted service: the labels offered for a gallery's
// sections, choosing one, the refresh with its guards, and a chosen scene that the
// gallery no longer has.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <atomic>

#include "ui/service_fixture.h"

namespace brenvale::ui {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::FindButton;
using testing::GalleryJson;
using testing::Gate;
using testing::HandoffJson;
using testing::PageJson;
using testing::ScriptedService;
using testing::WaitUntil;

using SceneTest = testing::ServiceWindowTest;

// The same link HandoffLink('c') builds. The destination handlers here answer whatever code is
// asked for, so only the link's form matters.
const std::string kLink = "brenvale-uploader://upload?handoff=" + std::string(64, 'c');

// One window goes through all the cases, so each choice must also replace the labels left by the
// gallery before it.
TEST_F(SceneTest, SectionsAreOfferedWithDistinctLabelsAndNoSceneLast) {
  struct Case {
    const char* gallery;
    std::vector<std::pair<std::string, std::string>> sections;
    QStringList labels;
  };
  // A repeated title gets the lowest number from 2 up that makes its label unique, and the closing
  // "No scene" entry counts as taken. In the fourth case "Portraits (2)" is itself a title, so the
  // second "Portraits" becomes "Portraits (3)".
  const Case cases[] = {
      {"repeated and untitled",
       {{"s1", "Portraits"}, {"s2", "Portraits"}, {"s3", ""}},
       {"Portraits", "Portraits (2)", "Untitled scene", "No scene"}},
      {"two untitled",
       {{"s1", ""}, {"s2", ""}},
       {"Untitled scene", "Untitled scene (2)", "No scene"}},
      {"titled No scene", {{"s1", "No scene"}}, {"No scene (2)", "No scene"}},
      {"a number that is taken",
       {{"s1", "Portraits (2)"}, {"s2", "Portraits"}, {"s3", "Portraits"}},
       {"Portraits (2)", "Portraits", "Portraits (3)", "No scene"}},
      {"no sections", {}, {"No scene"}},
  };
  std::vector<json> galleries;
  // The case's name is both the gallery's id and its title, so chooseGallery can find the row by
  // it.
  for (const Case& c : cases) galleries.push_back(GalleryJson(c.gallery, c.gallery, c.sections));
  ScriptedService service;
  service.Pages({{"", PageJson(galleries)}});
  Window& w = connectTo(service);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.gallery);
    // Returns only after the picker has stopped loading; chooseGallery reads the rows at once and
    // would fail on an empty list.
    openPicker();
    chooseGallery(c.gallery);
    EXPECT_EQ(sceneItems(), c.labels);
    // Setting the options is not a choice of the user: "No scene" stays the choice.
    EXPECT_EQ(scenes()->currentText(), "No scene");
    // An empty id and name are how the destination says that no scene is chosen.
    EXPECT_EQ(w.destination().Scene, "");
    EXPECT_EQ(w.destination().SceneName, "");
  }
}

// Both sections have the same title, so only the id tells them apart, and the number in the label
// must not leak into the destination.
TEST_F(SceneTest, ChoosingASceneAndThenNoSceneSetsAndClearsTheDestinationScene) {
  ScriptedService service;
  service.Pages(
      {{"", PageJson({GalleryJson("g1", "Harbour", {{"s1", "Portraits"}, {"s2", "Portraits"}})})}});
  Window& w = connectTo(service);
  openPicker();
  chooseGallery("Harbour");

  // The entries are "Portraits", "Portraits (2)" and "No scene": index 1 is the section s2, and
  // index 2 below is the entry that clears the scene.
  scenes()->setCurrentIndex(1);
  EXPECT_EQ(w.destination().Scene, "s2");
  EXPECT_EQ(w.destination().SceneName, "Portraits") << "the name, not the label";
  scenes()->setCurrentIndex(2);
  EXPECT_EQ(w.destination().Scene, "");
  EXPECT_EQ(w.destination().SceneName, "");
}

TEST_F(SceneTest, AHandOffWithoutASceneSeedsNoSceneThenLoadsTheGallerysScenes) {
  ScriptedService service;
  // Declared after the service and so destroyed before it: a test that ends early on a failed
  // assertion still opens the gate before the service goes.
  Gate listing;
  // Without scene arguments HandoffJson sends null for both the scene's id and its name.
  service.Destination([](const httplib::Request&, httplib::Response& res) {
    Answer(res, HandoffJson("g1", "Harbour"));
  });
  service.Galleries([&](const httplib::Request&, httplib::Response& res) {
    // Holds the listing so that the state between the hand-off's answer and the scenes' arrival
    // can be checked.
    listing.Wait();
    Answer(res, PageJson({GalleryJson("g1", "Harbour", {{"s1", "Ceremony"}})}));
  });
  Window& w = connectTo(service);
  w.Activate(kLink);
  // The name can only come from the hand-off's answer, since the listing is still held.
  ASSERT_TRUE(WaitUntil([&] { return galleryButton()->text() == "Harbour"; }));
  EXPECT_EQ(sceneItems(), QStringList({"No scene"}));
  EXPECT_EQ(scenes()->currentText(), "No scene");
  EXPECT_FALSE(scenes()->isEnabled()) << "while the scenes load";
  EXPECT_FALSE(FindButton(w.window(), "Refresh")->isEnabled());

  listing.Open();
  // The scene box is disabled while loading, so its being enabled again marks the end of the load.
  ASSERT_TRUE(WaitUntil([&] { return scenes()->isEnabled(); }));
  EXPECT_EQ(sceneItems(), QStringList({"Ceremony", "No scene"}));
  EXPECT_EQ(scenes()->currentText(), "No scene");
  EXPECT_TRUE(FindButton(w.window(), "Refresh")->isEnabled());
  EXPECT_TRUE(status()->isHidden());
}

// The link names the scene "gone", while the listing has only s1. The window must not pick another
// destination in its place, neither s1 nor "No scene".
TEST_F(SceneTest, ASceneTheRefreshedGalleryNoLongerHasBlocksPhotosUntilAnotherChoice) {
  ScriptedService service;
  service.Destination([](const httplib::Request&, httplib::Response& res) {
    Answer(res, HandoffJson("g1", "Harbour", "gone", "Old scene"));
  });
  service.Pages({{"", PageJson({GalleryJson("g1", "Harbour", {{"s1", "Ceremony"}})})}});
  Window& w = connectTo(service);
  w.Activate(kLink);
  // Waits for the listed scenes, not for the gallery's name, which the hand-off's answer supplies
  // before the listing is in.
  ASSERT_TRUE(WaitUntil([&] { return sceneItems() == QStringList({"Ceremony", "No scene"}); }));

  EXPECT_EQ(scenes()->currentIndex(), -1) << "nothing selected";
  EXPECT_EQ(status()->text(), "This scene is no longer available. Choose another scene.");
  EXPECT_TRUE(shows("Choose a scene to add photos."));
  EXPECT_FALSE(FindButton(w.window(), "Choose photo")->isEnabled());
  EXPECT_FALSE(FindButton(w.window(), "Choose folder")->isEnabled());

  // Any valid choice lifts the block: the message goes and both buttons work again.
  scenes()->setCurrentIndex(0);
  EXPECT_EQ(w.destination().Scene, "s1");
  EXPECT_EQ(w.destination().SceneName, "Ceremony");
  EXPECT_TRUE(status()->isHidden());
  EXPECT_TRUE(FindButton(w.window(), "Choose photo")->isEnabled());
  EXPECT_TRUE(FindButton(w.window(), "Choose folder")->isEnabled());
}

// The choice is kept by section id. s1 moves from index 0 to 1 and its title changes from
// "Ceremony" to "Vows", so keeping the index would select "Arrival" and keeping the title would
// find nothing.
TEST_F(SceneTest, ARefreshTakesRenamedScenesAndKeepsTheChoicesWhenItFails) {
  ScriptedService service;
  service.Pages({{"", PageJson({GalleryJson("g1", "Harbour", {{"s1", "Ceremony"}})})}});
  Window& w = connectTo(service);
  openPicker();
  chooseGallery("Harbour");
  scenes()->setCurrentIndex(0);

  // Swaps the handler while the server runs; requests that arrive from now on get the new listing.
  service.Pages(
      {{"", PageJson({GalleryJson("g1", "Harbour", {{"s0", "Arrival"}, {"s1", "Vows"}})})}});
  FindButton(w.window(), "Refresh")->click();
  ASSERT_TRUE(WaitUntil([&] {
    return sceneItems() == QStringList({"Arrival", "Vows", "No scene"});
  }));
  EXPECT_EQ(scenes()->currentText(), "Vows");
  // The destination must take the new name too, not just the box.
  EXPECT_EQ(w.destination().SceneName, "Vows");
  EXPECT_TRUE(status()->isHidden());

  service.Galleries([](const httplib::Request&, httplib::Response& res) {
    Answer(res, {{"error", "busy"}}, 503);
  });
  FindButton(w.window(), "Refresh")->click();
  // The status was hidden after the refresh that worked, so its appearance marks the end of the
  // one that fails.
  ASSERT_TRUE(WaitUntil([&] { return !status()->isHidden(); }));
  EXPECT_EQ(status()->text(), "Could not refresh scenes. Choose Refresh to try again.");
  // A failed refresh leaves the last good list and the choice in it, and Refresh stays available
  // for another try.
  EXPECT_EQ(sceneItems(), QStringList({"Arrival", "Vows", "No scene"}));
  EXPECT_EQ(scenes()->currentText(), "Vows");
  EXPECT_TRUE(FindButton(w.window(), "Refresh")->isEnabled());
}

TEST_F(SceneTest, ARefreshAnsweredAfterTheGalleryChangedIsIgnored) {
  ScriptedService service;
  Gate refresh;
  auto pages = PageJson({GalleryJson("g1", "Harbour", {{"s1", "Ceremony"}}),
                         GalleryJson("g2", "Orchard", {{"s9", "Picnic"}})});
  // Arms the hold for a single request: exchange(false) reads and clears it in one step, so the
  // next listing request waits at the gate and later ones pass.
  auto holdNext = std::make_shared<std::atomic<bool>>(false);
  service.Galleries([&, pages, holdNext](const httplib::Request&, httplib::Response& res) {
    if (holdNext->exchange(false)) refresh.Wait();
    Answer(res, pages);
  });
  Window& w = connectTo(service);
  openPicker();
  chooseGallery("Harbour");

  // Set after the picker has loaded, so that the refresh is held and not the picker's own request.
  holdNext->store(true);
  FindButton(w.window(), "Refresh")->click();
  // The picker's request is the first and the refresh the second. Without this wait the next
  // openPicker could send the request that takes the hold, and its loading would not end.
  ASSERT_TRUE(WaitUntil([&] { return service.Requests("/api/gallery-plugin/").size() == 2; }));
  openPicker();
  chooseGallery("Orchard");
  // Opened only once Orchard is chosen, so the Harbour refresh cannot be answered while its
  // gallery is still the current one.
  refresh.Open();

  // The held answer was cut off when the gallery changed; a refresh of the new gallery
  // answers after it, so by then the old one has had every chance to show.
  FindButton(w.window(), "Refresh")->click();
  ASSERT_TRUE(WaitUntil([&] { return scenes()->isEnabled(); }));
  // Harbour's "Ceremony" in the list, or a failure message from the abandoned refresh, would mean
  // that the old answer got through.
  EXPECT_EQ(w.destination().Gallery, "g2");
  EXPECT_EQ(sceneItems(), QStringList({"Picnic", "No scene"}));
  EXPECT_TRUE(status()->isHidden());
}

}  // namespace
}  // namespace brenvale::ui
