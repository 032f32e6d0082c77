// The top-level window of Window: forwards the close button to its owner, which
// hides, minimises or quits.
#pragma once

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>

namespace brenvale::ui {

class Window;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(Window* owner) : owner_(owner) { setAcceptDrops(true); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Dropped files and folders go to the intake (intake.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  Window* owner_;
};

}  // namespace brenvale::ui
