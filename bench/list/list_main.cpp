// The window's upload list under 100,000 jobs: the list load as the window runs it (the
// journal read on a worker thread, the rows handed to the model on the UI thread), the
// memory the listed rows take, and a scripted scroll through all of them. Offscreen.
//
//   list_bench reload JOURNAL   reload=SECONDS ui_block=SECONDS steady_reload=… steady_ui_block=…
//   list_bench memory JOURNAL   rows=N peak_kib=KIB (JOURNAL may be "none": no rows)
//   list_bench scroll JOURNAL   frames=N slowest=SECONDS
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "journal/store.h"
#include "ui/upload_delegate.h"
#include "ui/upload_list_model.h"

namespace {

using brenvale::base::Context;
using brenvale::journal::ListedJob;
using brenvale::journal::Store;
using brenvale::ui::UploadDelegate;
using brenvale::ui::UploadListModel;

const std::string kAccount = "bench-account";
const std::string kOrigin = "https://bench.example";

std::unique_ptr<Store> openJournal(const std::string& path) {
  auto store = brenvale::journal::Open(Context::Background(), path);
  if (!store.ok()) {
    std::cerr << "open " << path << ": " << store.error().Message() << "\n";
    std::exit(1);
  }
  return std::move(*store);
}

// The list as the window sets it up.
struct List {
  QListView view;
  UploadListModel model;
  UploadDelegate* delegate = new UploadDelegate(&view);
  List() {
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(760, 520);
    view.show();
    QApplication::processEvents();
  }
};

// Longest stretch the UI thread went without running its event loop while fn's
// asynchronous work ran: a 1 ms timer notes every gap between its ticks.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    longest_ = 0;
    last_ = -1;
    clock_.start();
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return static_cast<double>(longest_) / 1e9;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

int64_t finishedSink = 0;  // keeps the window's count from being optimised away

struct Load {
  double seconds = 0;  // notification to model updated
};

// One list load: read on a worker thread, apply on the UI thread, as the window does.
Load load(Store& store, List& list) {
  QElapsedTimer total;
  total.start();
  bool done = false;
  std::thread worker([&] {
    auto jobs = store.VisibleUploads(Context::Background(), kAccount, kOrigin);
    if (!jobs.ok()) {
      std::cerr << "list: " << jobs.error().Message() << "\n";
      std::exit(1);
    }
    QMetaObject::invokeMethod(
        &list.model,
        [&list, &done, jobs = std::move(*jobs)]() mutable {
          int64_t finished = 0;
          for (const ListedJob& job : jobs) finished += job.CanDismiss();
          list.model.setEngineRunning(true);
          list.model.setJobs(std::move(jobs));
          finishedSink = finished;
          done = true;
        },
        Qt::QueuedConnection);
  });
  while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Load result{static_cast<double>(total.nsecsElapsed()) / 1e9};
  worker.join();
  // Let the view take in the new rows (layout, one paint) before the next step.
  QApplication::processEvents();
  return result;
}

int reload(const std::string& path) {
  auto store = openJournal(path);
  List list;
  Heartbeat beat;
  beat.start();
  const Load first = load(*store, list);
  const double first_block = beat.stop();
  // The usual reload while uploading: the same rows, some progressed.
  std::ignore = store->UploadControl(Context::Background(),
                                     list.model.job(list.model.rowCount() / 2)->ID, "pause");
  beat.start();
  const Load steady = load(*store, list);
  const double steady_block = beat.stop();
  std::printf("rows=%d reload=%.6f ui_block=%.6f steady_reload=%.6f steady_ui_block=%.6f\n",
              list.model.rowCount(), first.seconds, first_block, steady.seconds, steady_block);
  return 0;
}

long peakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int memory(const std::string& path) {
  List list;
  if (path != "none") {
    auto store = openJournal(path);
    load(*store, list);
    store->Close();
  }
  list.view.viewport()->repaint();
  std::printf("rows=%d peak_kib=%ld\n", list.model.rowCount(), peakKib());
  return 0;
}

int scroll(const std::string& path) {
  auto store = openJournal(path);
  List list;
  load(*store, list);
  QScrollBar* bar = list.view.verticalScrollBar();
  const int steps = 2000;
  const int range = bar->maximum();
  double slowest = 0;
  QElapsedTimer frame;
  for (int i = 0; i <= steps; ++i) {
    frame.start();
    bar->setValue(static_cast<int>(static_cast<int64_t>(range) * i / steps));
    list.view.viewport()->repaint();
    QApplication::processEvents();
    slowest = std::max(slowest, static_cast<double>(frame.nsecsElapsed()) / 1e9);
  }
  std::printf("rows=%d frames=%d slowest=%.6f\n", list.model.rowCount(), steps + 1, slowest);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: list_bench reload|memory|scroll JOURNAL\n";
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string mode = argv[1];
  if (mode == "reload") return reload(argv[2]);
  if (mode == "memory") return memory(argv[2]);
  if (mode == "scroll") return scroll(argv[2]);
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
