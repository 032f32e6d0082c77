// The start-up reference: a bare Qt Widgets program with an empty 700 x 560 main
// window, the uploader's size. When the window receives its first paint it renames a
// file called "shown" into the folder given as argument, as the uploader publishes
// its bridge file, and then stays open until SIGTERM, after which it exits 0.
// With --text the window also has a File menu and a line of text: the first use of
// fonts and of a menu bar that any real window pays, without anything of the uploader.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

namespace {

// Written once, at the first paint of the watched widget.
class ShownMarker : public QObject {
 public:
  explicit ShownMarker(std::string dir) : dir_(std::move(dir)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!written_ && event->type() == QEvent::Paint) {
      written_ = true;
      write();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void write() const {
    const std::string partial = dir_ + "/shown.partial";
    const std::string target = dir_ + "/shown";
    std::FILE* f = std::fopen(partial.c_str(), "w");
    if (!f || std::fputs("shown\n", f) < 0 || std::fclose(f) != 0 ||
        std::rename(partial.c_str(), target.c_str()) != 0) {
      std::perror(partial.c_str());
    }
  }

  std::string dir_;
  bool written_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const bool text = argc == 3 && std::string(argv[2]) == "--text";
  if (argc != 2 && !text) {
    std::fprintf(stderr, "usage: startup_bare_window MARKER_DIR [--text]\n");
    return 2;
  }
  // SIGTERM is read from a descriptor on the event loop, so that it ends in a clean exit
  // as the uploader's does.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  int stopFd = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stopFd < 0) {
    std::perror("signalfd");
    return 1;
  }

  QApplication app(argc, argv);
  QSocketNotifier stopNotifier(stopFd, QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });

  ShownMarker marker(argv[1]);
  QMainWindow window;
  window.resize(700, 560);
  if (text) {
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    auto* line = new QLabel(QStringLiteral("A line of text in the window"), &window);
    line->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(line);
  }
  window.installEventFilter(&marker);
  window.show();
  int code = QApplication::exec();
  ::close(stopFd);
  return code;
}
