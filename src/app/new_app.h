// The desktop application object: identity, icon, theme and the preference store.
#pragma once

#include <QApplication>
#include <memory>

namespace brenvale::app {

// argc must outlive the application.
std::unique_ptr<QApplication> newApp(int& argc, char** argv);

// Identity, icon and theme for an application that already exists (tests make their
// own).
void setUpApp(QApplication& app);

}  // namespace brenvale::app
