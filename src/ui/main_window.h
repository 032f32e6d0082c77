// The top-level window of Window: hands the close button, palette changes and dropped
// files and folders to the callbacks its owner gives.
#pragma once

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

namespace brenvale::ui {

class MainWindow : public QMainWindow {
 public:
  struct Hooks {
    std::function<void()> closeRequested;  // the close button: hide, minimise or quit
    std::function<void()> paletteChanged;
    std::function<void(const std::vector<std::string>&)> dropped;  // paths, never empty
  };
  explicit MainWindow(Hooks hooks) : hooks_(std::move(hooks)) { setAcceptDrops(true); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Only local files and folders are taken (intake.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  Hooks hooks_;
};

}  // namespace brenvale::ui
