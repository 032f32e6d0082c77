// Helpers for window tests: waiting on the event loop for a condition, finding
// widgets by their visible text, and saving screenshots for a reviewer.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>

namespace brenvale::testing {

// Runs the event loop until done() holds or timeout_ms passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);

// The first descendant button of root whose text is text, or nullptr.
QAbstractButton* FindButton(const QWidget* root, const QString& text);

// True when some descendant label of root shows text.
bool ShowsLabel(const QWidget* root, const QString& text);

// The first top-level widget that is visible and has the given window title.
QWidget* VisibleWindow(const QString& title);

// Renders widget into <build>/screenshots/<name>.png.
void SaveScreenshot(QWidget* widget, const std::string& name);

}  // namespace brenvale::testing
