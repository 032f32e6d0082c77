// The gallery button and its picker, the scene select and its Refresh. Scene options
// are only ever set with the change handler detached, so setting them never looks like
// a choice of the user.
#include "ui/destination_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <chrono>
#include <set>

#include "api/client.h"
#include "brand/icons.h"
#include "brand/theme.h"
#include "ui/elided_label.h"
#include "ui/galleries.h"
#include "ui/panel.h"
#include "ui/qt_text.h"
#include "ui/texts.h"
#include "ui/theme_icon.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

// Bounds one refresh, because Refresh stays disabled while a request is loading.
constexpr auto kSceneRefreshLimit = std::chrono::seconds(30);
// The choices' labels are compared as UTF-8, like the names from the service.
std::string noScene() { return Texts::tr("No scene").toStdString(); }
std::string untitledScene() { return Texts::tr("Untitled scene").toStdString(); }
// This text and sceneGone's are functions because refreshScenes both shows them and later retracts
// them by the same wording.
QString refreshFailed() {
  return Texts::tr("Could not refresh scenes. Choose Refresh to try again.");
}
QString sceneGone() {
  return Texts::tr("This scene is no longer available. Choose another scene.");
}

}  // namespace

DestinationPanel::DestinationPanel(WindowServices window, Host host, QWidget* parent)
    : window_(std::move(window)), host_(std::move(host)) {
  build(parent);
}

// A running scene request is cancelled and the picker closed here, since the picker's callbacks
// hold this panel.
DestinationPanel::~DestinationPanel() {
  if (sceneCancel_) sceneCancel_();
  ClosePicker();
}

void DestinationPanel::build(QWidget* parent) {
  auto* panel = new Panel(nullptr, parent);
  widget_ = panel;
  QWidget* inner = panel->content();
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(10, 6, 8, 6);

  auto* gallery = new QLabel(Texts::tr("Gallery"), inner);
  row->addWidget(gallery);

  // The destination label and the gallery button take the same place; the gallery
  // rules show one of them.
  auto* place = new QWidget(inner);
  auto* placeLayout = new QHBoxLayout(place);
  placeLayout->setContentsMargins(0, 0, 0, 0);
  destinationLabel_ = new ElidedLabel(place);
  QFont bold = destinationLabel_->font();
  bold.setBold(true);
  destinationLabel_->setFont(bold);
  galleryButton_ = new QPushButton(Texts::tr("Choose gallery"), place);
  galleryButton_->setObjectName("galleryButton");
  // The arrow sits after the text, which starts at the leading edge.
  galleryButton_->setStyleSheet("text-align: left; padding-right: 26px;");
  auto* arrowLayout = new QHBoxLayout(galleryButton_);
  arrowLayout->setContentsMargins(0, 0, 8, 0);
  arrowLayout->addStretch();
  galleryArrow_ = new QLabel(galleryButton_);
  // Lets a click on the arrow reach the button beneath it.
  galleryArrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
  arrowLayout->addWidget(galleryArrow_);
  // Sets the pixmap of galleryArrow_, so the label has to exist by now.
  RefreshIcons();
  placeLayout->addWidget(destinationLabel_, 1);
  placeLayout->addWidget(galleryButton_, 1);
  row->addWidget(place, 1);

  row->addSpacing(12);
  auto* scene = new QLabel(Texts::tr("Scene"), inner);
  row->addWidget(scene);
  scenePicker_ = new QComboBox(inner);
  scenePicker_->setPlaceholderText(Texts::tr("Choose a scene"));
  scenePicker_->setAccessibleName(Texts::tr("Scene"));
  // Names the select for a screen reader: on Linux its own name is its current choice.
  scene->setBuddy(scenePicker_);
  scenePicker_->setFixedWidth(200);
  row->addWidget(scenePicker_);
  sceneRefresh_ = new QPushButton(themeIcon("view-refresh", QStyle::SP_BrowserReload),
                                  Texts::tr("Refresh"), inner);
  sceneRefresh_->setAccessibleDescription(Texts::tr("Refresh the scenes of this gallery"));
  row->addWidget(sceneRefresh_);

  QObject::connect(galleryButton_, &QPushButton::clicked, this, [this] { openPicker(); });
  QObject::connect(sceneRefresh_, &QPushButton::clicked, this, [this] { refreshScenes(); });
  attachSceneHandler();
}

void DestinationPanel::RefreshIcons() {
  // The arrow matches the fields of the variant.
  const bool dark = brand::CurrentVariant() == brand::Variant::Dark;
  galleryArrow_->setPixmap(brand::ChevronPixmap(dark, 12));
}

// Takes over a new snapshot and compares it with the one before to see whether the destination was
// chosen anew. Only then are the scenes rebuilt: from pickedScenes when given, which spares a
// request, otherwise from the recorded scene, followed by a refresh.
void DestinationPanel::Show(const account::Snapshot& now, const account::Snapshot& before,
                            bool blocked, const std::vector<api::GalleryScene>* pickedScenes) {
  now_ = now;
  blocked_ = blocked;
  const bool newChoice = now.destinationChosen && now.choice != before.choice;
  if (newChoice) resetScenes();
  if (newChoice && pickedScenes) {
    setSceneChoices(*pickedScenes);
  } else if (newChoice) {
    seedSceneChoice();
  }
  if (now.destinationChosen) {
    const platform::Destination& d = now.destination;
    destinationLabel_->setText(q(destinationName(d.Name, d.Gallery, "")));
  } else {
    destinationLabel_->setText(Texts::tr("No gallery selected"));
    // Without a destination no scene may stay on offer, and a refresh still running for the former
    // gallery becomes stale.
    resetScenes();
  }
  Update(now, blocked);
  // The seeded entries show until the answer arrives. They also stay if refreshScenes declines to
  // start, as it does while the panel is blocked.
  if (newChoice && !pickedScenes) refreshScenes();
}

// Brings the controls in line with the account without rebuilding the scene choices, so the
// current selection survives.
void DestinationPanel::Update(const account::Snapshot& now, bool blocked) {
  now_ = now;
  blocked_ = blocked;
  updateGallery();
  updateScenes();
}

void DestinationPanel::updateGallery() {
  const bool configured = now_.configured;
  destinationLabel_->setVisible(!configured);
  galleryButton_->setVisible(configured);
  if (!configured) return;
  std::string name = Texts::tr("Choose gallery").toStdString();
  const bool chosen = now_.destinationChosen;
  if (chosen) {
    name = now_.destination.Name.empty() ? Texts::tr("Selected gallery").toStdString()
                                         : now_.destination.Name;
  }
  galleryButton_->setText(q(chosen ? elide(name, 24) : name));
  // A screen reader has room for the whole name, and says what the button does.
  galleryButton_->setAccessibleName(q(name));
  galleryButton_->setAccessibleDescription(Texts::tr("Choose the gallery to upload to"));
  const bool usable = now_.Ready() && !blocked_;
  galleryButton_->setEnabled(usable);
  // The button opens the picker, so whatever disables the one also closes the other.
  if (!usable) ClosePicker();
}

void DestinationPanel::openPicker() {
  // A picker that is already open is kept; a second one would replace the pointer ClosePicker
  // needs to close it.
  if (!now_.Ready() || !now_.client || blocked_ || picker_) return;
  GalleryPicker::Host host;
  host.window = window_;
  host.searchClock = searchClock_;
  host.pageLimit = pageLimit_;
  // Ties the picker to the generation it was opened in: opened at 4, it is no longer usable once
  // the account reports 5, even if the account is ready again.
  host.usable = [this, session = now_.generation] {
    return !blocked_ && now_.Ready() && now_.generation == session;
  };
  host.chosen = [this](const api::GalleryDestination& gallery) {
    // When the account turns the choice down, the picker stays open and the host is not told.
    // Otherwise the gallery's scenes go to the host along with the news.
    if (!host_.account().ChooseGallery(gallery.ID, gallery.Name)) return;
    ClosePicker();
    window_.message({});
    host_.chosen(&gallery.Scenes);
  };
  host.dismissed = [this] { ClosePicker(); };
  picker_ = std::make_shared<GalleryPicker>(std::move(host), now_.client, now_.token);
  picker_->open();
}

// The pointer is moved out before close() runs, so a dismissed callback arriving during it finds
// no picker and returns at once. The local copy keeps the picker alive until close() is done.
void DestinationPanel::ClosePicker() {
  if (!picker_) return;
  std::shared_ptr<GalleryPicker> picker = std::move(picker_);
  picker_.reset();
  picker->close();
}

void DestinationPanel::attachSceneHandler() {
  sceneHandler_ =
      QObject::connect(scenePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no entry is selected, which is not a choice.
        if (index < 0) return;
        selectScene(scenePicker_->itemText(index).toStdString());
      });
}

void DestinationPanel::detachSceneHandler() { QObject::disconnect(sceneHandler_); }

void DestinationPanel::updateScenes() {
  const bool available = now_.CanAddPhotos() && !blocked_;
  // With no choices the select is disabled, but Refresh below does not depend on them, so it can
  // still fetch some.
  scenePicker_->setEnabled(available && !sceneLoading_ && !sceneChoices_.empty());
  sceneRefresh_->setEnabled(available && !sceneLoading_);
}

void DestinationPanel::resetScenes() {
  if (sceneCancel_) sceneCancel_();
  sceneCancel_ = nullptr;
  // Cancelling may come too late for an answer already on its way; the raised number makes
  // refreshScenes drop it.
  ++sceneGeneration_;
  // Has to be cleared here: the dropped answer returns before its own clearing, and Refresh would
  // stay disabled.
  sceneLoading_ = false;
  sceneUnavailable_ = false;
  sceneChoices_.clear();
  sceneLabels_.clear();
  detachSceneHandler();
  scenePicker_->setCurrentIndex(-1);
  scenePicker_->clear();
  attachSceneHandler();
}

// Rebuilds sceneChoices_, sceneLabels_ and the select's entries in the same order, so one index
// means the same scene in all three. selectScene relies on this to get from a label back to an ID.
void DestinationPanel::setSceneChoices(const std::vector<api::GalleryScene>& scenes) {
  sceneChoices_ = scenes;
  // The empty ID equals that of a destination without a scene, so this entry is the one selected
  // then.
  sceneChoices_.push_back({"", noScene()});

  // "No scene" is taken from the start, so a section of that title gets a number.
  std::set<std::string> used = {noScene()};
  sceneLabels_.clear();
  int selected = -1;
  for (size_t i = 0; i < sceneChoices_.size(); ++i) {
    const api::GalleryScene& choice = sceneChoices_[i];
    std::string label = choice.Name;
    if (!choice.ID.empty()) {
      const std::string base = choice.Name.empty() ? untitledScene() : choice.Name;
      label = base;
      // Labels must differ because selectScene looks a choice up by its label. Three scenes named
      // "Ceremony" become "Ceremony", "Ceremony (2)" and "Ceremony (3)"; a number already taken by
      // a real title is passed over.
      for (int n = 2; used.count(label) > 0; ++n) label = base + " (" + std::to_string(n) + ")";
      used.insert(label);
    }
    sceneLabels_.push_back(label);
    if (selected < 0 && choice.ID == now_.destination.Scene) selected = static_cast<int>(i);
  }

  detachSceneHandler();
  scenePicker_->clear();
  for (const auto& label : sceneLabels_) scenePicker_->addItem(q(label));
  // The entries have to be there before one can be selected; -1 leaves the placeholder showing.
  scenePicker_->setCurrentIndex(selected);
  attachSceneHandler();
  // Set when the recorded scene is not among the choices; refreshScenes then tells the user.
  sceneUnavailable_ = selected < 0;
}

// Fills the select from what the destination itself records, before the service has answered. A
// recorded scene is listed ahead of "No scene" and selected at index 0; without one, "No scene"
// stands alone. Either way the scene counts as available.
void DestinationPanel::seedSceneChoice() {
  const platform::Destination& d = now_.destination;
  if (d.Scene.empty()) {
    setSceneChoices({});
  } else {
    setSceneChoices({{d.Scene, d.SceneName}});
  }
}

void DestinationPanel::selectScene(const std::string& label) {
  if (!now_.CanAddPhotos() || blocked_ || sceneLoading_) return;
  for (size_t i = 0; i < sceneLabels_.size(); ++i) {
    if (sceneLabels_[i] != label) continue;
    // The account gets the scene's own name, not its label: choosing "Ceremony (2)" passes on
    // "Ceremony" with the second scene's ID.
    if (!host_.account().ChooseScene(sceneChoices_[i].ID, sceneChoices_[i].Name)) return;
    sceneUnavailable_ = false;
    window_.message({});
    host_.chosen(nullptr);
    return;
  }
}

// Fetches the gallery's scenes off to the side and applies them later. The request works on
// copies, since Show and Update may replace now_ while it runs.
void DestinationPanel::refreshScenes() {
  if (!now_.CanAddPhotos() || !now_.client || sceneLoading_ || blocked_) return;
  const std::string gallery = now_.destination.Gallery;
  const std::string token = now_.token;
  const std::shared_ptr<api::Client> client = now_.client;
  const int64_t session = now_.generation;

  // If this request gets number 5 and resetScenes then raises it to 6, its answer no longer
  // matches and is ignored.
  const int64_t generation = ++sceneGeneration_;
  sceneLoading_ = true;
  updateScenes();

  auto [ctx, cancel] = base::WithTimeout(window_.ctx, kSceneRefreshLimit);
  // Kept so that resetScenes and the destructor can end the request early.
  sceneCancel_ = cancel;
  window_.runThenApply(
      [ctx = ctx, cancel = cancel, gallery, token, client] {
        auto answer = client->Gallery(ctx, token, gallery);
        cancel();
        return answer;
      },
      [this, generation, gallery, session](base::Result<api::GalleryDestination> answer) {
        // A stale answer must leave sceneLoading_ and sceneCancel_ alone, as they may belong to a
        // newer request by now.
        if (generation != sceneGeneration_) return;
        sceneLoading_ = false;
        sceneCancel_ = nullptr;
        // Update can replace now_ without raising sceneGeneration_, so the gallery and the session
        // are compared as well.
        const bool stillWanted = now_.CanAddPhotos() && now_.destination.Gallery == gallery &&
                                 now_.generation == session;
        if (stillWanted) {
          if (!answer.ok()) {
            // The choices already shown stay in place after a failure.
            window_.message(refreshFailed());
          } else {
            setSceneChoices(answer->Scenes);
            for (const auto& scene : answer->Scenes) {
              if (scene.ID == now_.destination.Scene) {
                // Passes on the name the service gives the recorded scene now, which may differ
                // from the one stored with the destination.
                host_.account().NameScene(gallery, scene.ID, scene.Name);
              }
            }
            // The answer takes back only what refreshing said before: a summary of photos
            // added meanwhile stays.
            if (sceneUnavailable_) {
              window_.message(sceneGone());
            } else {
              window_.retract(refreshFailed());
              window_.retract(sceneGone());
            }
          }
        }
        // Reached after failed and unwanted answers too. sceneLoading_ has changed, but the scene
        // controls take that up only when updateScenes runs again, as it does in Show and Update.
        host_.chosen(nullptr);
      });
}

}  // namespace brenvale::ui
