// Adding photos through the account: each kind of target reaches its destination, or is
// refused with its code and sentence; a new hand-off request lives only while its
// photos go in, and one that fails takes its unused copies with it while one left by
// an earlier run stays; a hand-off copy is matched by its own path.
#include "account/add_photos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_fixture.h"
#include "support/jpeg.h"
#include "ui/scripted_service.h"

namespace brenvale::account {
namespace {

using testing::ScriptedService;

// Adds photos through a connected account and reads the result back from the real journal. The
// scripted service answers for links and galleries, while the engine starter returns null, so
// accepted jobs are not taken up by an engine and can be inspected at leisure. AddPhotos works on
// the caller's thread: its outcome carries either a refusal or the counts and destination, and the
// tests compare that with the journal's jobs, the spooled requests and the files on disk. Contexts
// that are already cancelled stand in for a run that fails.
class AddPhotosTest : public testing::AccountTest {
 protected:
  static Account::EngineStarter noEngine() {
    return [](const base::Context&, journal::Store&, api::Remote&, const std::string&,
              const std::string&, const std::string&,
              queue::Engine::Changed) -> std::unique_ptr<queue::Engine> { return nullptr; };
  }
  Account& connected() {
    Account& a = make(service_.origin(), ScriptedService::Token(), noEngine());
    // service_ is a member of this derived fixture and so is destroyed before the base that holds
    // the account; the hook drops the account first.
    service_.beforeStop = [this] { drop(); };
    a.Restore();
    EXPECT_TRUE(UntilState(State::kConnected));
    return a;
  }
  std::string photo(const std::string& name, uint32_t seed) {
    return dir_.WriteFile("photos/" + name, testing::EncodeJpeg(8, 8, seed));
  }
  // Needs an account already made, since it asks for the origin through account_. Tests read
  // back() as the job added last, so they rely on the order of the journal's list. A failed
  // listing is reported here and gives an empty list, on which back() must not be called.
  std::vector<journal::Job> jobs() {
    auto listed = store_->Uploads(base::Context::Background(), "acct-1", account_->Now().origin);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<journal::Job>{};
  }
  // A destination with its gallery and name already resolved, so no link or gallery has to be
  // looked up. It takes the origin from the live account and must be called after connected().
  platform::HandoffDestination settled() {
    return {"acct-1", account_->Now().origin, "g1", "", "Weddings"};
  }
  std::string dataDir() { return dir_ / "data"; }

  ScriptedService service_;
};

TEST_F(AddPhotosTest, EachTargetReachesItsDestinationOrIsRefusedWithItsCodeAndSentence) {
  {
    Account& offline = make(service_.origin());
    AddOutcome out = offline.AddPhotos(base::Context::Background(), {photo("early.jpg", 1)},
                                       AddTarget::Chosen());
    ASSERT_TRUE(out.refusal);
    EXPECT_EQ(out.refusal->code, Refusal::Code::kNotConnected);
    EXPECT_EQ(out.refusal->sentence, "Connect your account in the uploader first.");
    // Lets go of the signed-out account so that connected() can make another one in the same
    // fixture.
    drop();
  }
  service_.Destination([](const httplib::Request& req, httplib::Response& res) {
    const std::string code = nlohmann::json::parse(req.body)["handoff"];
    if (code == std::string(64, '1'))
      return testing::Answer(res, testing::HandoffJson("g2", "Portraits", "s9", "Studio"));
    nlohmann::json other = testing::HandoffJson("g7", "Theirs");
    // Changes the owner to an account other than the connected acct-1. The link itself resolves,
    // yet it must be refused and g7 must not become a destination.
    other["accountId"] = "acct-2";
    testing::Answer(res, other);
  });
  service_.Galleries([](const httplib::Request&, httplib::Response& res) {
    testing::Answer(res,
                    testing::PageJson({testing::GalleryJson("g3", "Family", {{"s5", "Beach"}})}));
  });
  Account& a = connected();

  struct Case {
    const char* what;
    AddTarget target;
    // Decides how expected is read: with a code it is the refusal's sentence, without one it is
    // the joined destination of the new job.
    std::optional<Refusal::Code> refused;
    std::string expected;  // the destination's gallery/scene/name, or the refusal's sentence
  };
  const std::vector<Case> cases = {
      {"nothing chosen yet", AddTarget::Chosen(), Refusal::Code::kNoGallery,
       "Choose a gallery in the uploader, or name one with --gallery."},
      {"a link", AddTarget::Link(testing::HandoffLink('1')), std::nullopt,
       "g2/s9/Portraits / Studio"},
      {"another account's link", AddTarget::Link(testing::HandoffLink('2')),
       Refusal::Code::kNoGallery, "Could not open this gallery. Check the link or use --gallery."},
      {"no link at all", AddTarget::Link("https://example.com/upload?handoff=1"),
       Refusal::Code::kBadRequest, "This is not an upload link."},
      {"a gallery", AddTarget::Gallery("g3"), std::nullopt, "g3//Family"},
      {"a gallery's scene", AddTarget::Gallery("g3", "s5"), std::nullopt, "g3/s5/Family / Beach"},
      {"a scene the gallery lacks", AddTarget::Gallery("g3", "s6"), Refusal::Code::kNoGallery,
       "No scene s6 in the gallery Family."},
      {"a gallery id that climbs out", AddTarget::Gallery("../g3\"\n"), Refusal::Code::kNoGallery,
       "No gallery ../g3\"\n in this account."},
  };
  // Each case gets a photo of its own, from 10.jpg to 17.jpg. A photo used twice would count as
  // already added, and Added would be 0 instead of 1.
  uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = photo(std::to_string(seed) + ".jpg", seed);
    ++seed;
    AddOutcome out = a.AddPhotos(base::Context::Background(), {path}, c.target);
    if (c.refused) {
      ASSERT_TRUE(out.refusal);
      EXPECT_EQ(out.refusal->code, *c.refused);
      EXPECT_EQ(out.refusal->sentence, c.expected);
      EXPECT_TRUE(out.accepted.empty());
      continue;
    }
    ASSERT_FALSE(out.refusal) << out.refusal->sentence;
    EXPECT_EQ(out.intake.Added, 1);
    EXPECT_EQ(out.accepted, std::vector<std::string>{path});
    const journal::Job job = jobs().back();
    EXPECT_EQ(job.Candidate.Path, path);
    // An empty scene id leaves two slashes together: gallery g3 without a scene gives
    // "g3//Family", and with the scene s5 it gives "g3/s5/Family / Beach".
    EXPECT_EQ(
        job.Destination.GalleryID + "/" + job.Destination.SceneID + "/" + job.Destination.Name,
        c.expected);
  }

  // The window's choice, as the account holds it when the photos go in.
  ASSERT_TRUE(a.ChooseGallery("g1", "Weddings"));
  ASSERT_TRUE(a.ChooseScene("s1", "Ceremony"));
  AddOutcome chosen =
      a.AddPhotos(base::Context::Background(), {photo("chosen.jpg", 99)}, AddTarget::Chosen());
  ASSERT_FALSE(chosen.refusal);
  EXPECT_EQ(chosen.destination, (platform::HandoffDestination{"acct-1", a.Now().origin, "g1", "s1",
                                                              "Weddings / Ceremony"}));
  EXPECT_EQ(jobs().back().Destination.Name, "Weddings / Ceremony");
}

TEST_F(AddPhotosTest, AHandOffRequestLastsWhileItsPhotosGoInAndAFailedNewOneTakesItsCopies) {
  Account& a = connected();
  const base::Context background = base::Context::Background();
  auto [ended, end] = base::WithCancel(background);
  // Cancelled before use, so each call given this context fails the same way every time, with no
  // race against the intake.
  end();

  // Added: the request that kept the photos is gone once they are in.
  AddOutcome added = a.AddPhotos(background, {photo("in.jpg", 1)}, AddTarget::Settled(settled()),
                                 {.dataDir = dataDir(), .request = ""});
  ASSERT_FALSE(added.refusal);
  // The outcome still names the request although its spooled entry is already gone.
  EXPECT_TRUE(platform::IsHandoffID(added.request));
  EXPECT_EQ(added.intake.Added, 1);
  EXPECT_TRUE(platform::SpooledHandoffs(dataDir()).empty());

  // A new request that fails goes, and with it the copy no job took; the photo it was
  // made from stays.
  const std::string original = photo("made.jpg", 2);
  // This is the path handed to AddPhotos, not the original's, which is why a cleanup can remove
  // the copy and leave the user's photo alone.
  auto copy = platform::CopyForHandoff(dataDir(), original);
  ASSERT_TRUE(copy.ok()) << copy.error().Message();
  AddOutcome failed = a.AddPhotos(ended, {*copy}, AddTarget::Settled(settled()),
                                  {.dataDir = dataDir(), .request = ""});
  ASSERT_TRUE(failed.refusal);
  EXPECT_EQ(failed.refusal->code, Refusal::Code::kFailed);
  // The refusal repeats the intake's own sentence, so the two texts cannot differ for the same
  // failure.
  EXPECT_EQ(failed.refusal->sentence, intakeResult(failed.intake));
  EXPECT_TRUE(platform::SpooledHandoffs(dataDir()).empty());
  EXPECT_FALSE(std::filesystem::exists(*copy));
  EXPECT_TRUE(std::filesystem::exists(original));

  // One an earlier run left stays for the next start, copies and all, until it succeeds.
  auto again = platform::CopyForHandoff(dataDir(), original);
  ASSERT_TRUE(again.ok());
  // Spools the request by hand, as an earlier run would have left it, and keeps its id. Passing
  // that id below, instead of an empty one, is what marks the request as not new.
  auto left = platform::SpoolHandoff(dataDir(), {{*again}, settled()});
  ASSERT_TRUE(left.ok());
  AddOutcome kept = a.AddPhotos(ended, {*again}, AddTarget::Settled(settled()),
                                {.dataDir = dataDir(), .request = *left});
  ASSERT_TRUE(kept.refusal);
  // The same cancelled context as before, but the entry and its copy both survive, since this call
  // did not create them.
  EXPECT_EQ(platform::SpooledHandoffs(dataDir()), std::vector<std::string>{*left});
  EXPECT_TRUE(std::filesystem::exists(*again));
  // The surviving id and copy are enough to finish the work: the photo goes in once and the
  // request is then removed.
  AddOutcome done = a.AddPhotos(background, {*again}, AddTarget::Settled(settled()),
                                {.dataDir = dataDir(), .request = *left});
  ASSERT_FALSE(done.refusal);
  EXPECT_EQ(done.intake.Added, 1);
  EXPECT_TRUE(platform::SpooledHandoffs(dataDir()).empty());
}

TEST_F(AddPhotosTest, AHandOffCopyIsMatchedByItsOwnPathAndAnyOtherFileByItsIdentity) {
  Account& a = connected();
  const base::Context ctx = base::Context::Background();
  const std::string original = photo("first.jpg", 5);
  // Puts the original's path and identity into the journal, which both cases below are measured
  // against.
  ASSERT_EQ(a.AddPhotos(ctx, {original}, AddTarget::Settled(settled())).intake.Added, 1);

  // Both names below are the first photo's file: its inode, size and time.
  auto copy = platform::CopyForHandoff(dataDir(), original);
  ASSERT_TRUE(copy.ok());
  // The copy is replaced by a hard link at the same path. The path is still that of a hand-off
  // copy, but the file behind it is now the original's, so only the path can tell the two apart.
  std::filesystem::remove(*copy);
  std::filesystem::create_hard_link(original, *copy);
  const std::string elsewhere = dir_ / "photos/renamed.jpg";
  std::filesystem::create_hard_link(original, elsewhere);

  struct Case {
    std::string path;
    int64_t added;
    int64_t heldElsewhere;
  };
  // The renamed link is recognised as the photo already held under another path: 0 added, 1 held
  // elsewhere. The link at the copy's path has the same identity but is matched by path, so it
  // counts as new: 1 added, 0 held.
  for (const Case& c : {Case{elsewhere, 0, 1}, Case{*copy, 1, 0}}) {
    SCOPED_TRACE(c.path);
    AddOutcome out = a.AddPhotos(ctx, {c.path}, AddTarget::Settled(settled()),
                                 {.dataDir = dataDir(), .request = ""});
    ASSERT_FALSE(out.refusal);
    EXPECT_EQ(out.intake.Added, c.added);
    EXPECT_EQ(out.intake.HeldElsewhere, c.heldElsewhere);
  }
}

}  // namespace
}  // namespace brenvale::account
