#pragma once
// The window half of the module Utils: the error box, opening a document
// with the desktop's default action, and the general handler that turns a
// failure escaping an event handler into an error box.
#include <exception>
#include <string>

#include <QFont>
#include <QIcon>

class QWidget;

// The font of every window: "MS Sans Serif" at 11 pixels, or the nearest
// sans-serif face that is installed.
QFont FormFont();

// An image of the program's resource, by its file name without ".svg":
// "korvane" (the program icon), "options", "compile" or "help".
QIcon LoadImage(const char* name);

// Places a top-level window in the middle of its screen.
void CenterOnScreen(QWidget* window);

// Shows a modal message box with the error icon, the message and one "OK"
// button, and returns when the user has closed it.
void ShowError(const std::string& message);

// Opens the document at path with the desktop's default action. A missing or
// unreadable file, or a desktop that cannot open it, shows
// "Unable to show html file '<path>'." with ShowError.
void ShowHtmlFile(const std::string& path);

// The general handler: runs one event handler; a failure that escapes it is
// shown with ShowError, and the program goes on. Every slot that does real
// work runs through this, because an exception must never unwind through
// Qt's event loop.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}
