// The top-level window of Window: forwards the close button to its owner, which
// hides, minimises or quits.
#pragma once

#include <QCloseEvent>
#include <QMainWindow>

namespace brenvale::ui {

class Window;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(Window* owner) : owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  Window* owner_;
};

}  // namespace brenvale::ui
