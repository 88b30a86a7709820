#include "UtilsGui.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

QFont FormFont() {
  // Faces with the metrics of the usual Windows sans-serif come next, so that
  // the captions fit the fixed layouts; then whatever sans-serif there is.
  QFont font("MS Sans Serif");
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QIcon LoadImage(const char* name) {
  // The images live in a static library, whose resources are registered
  // by hand before their first use.
  static const bool registered = [] {
    Q_INIT_RESOURCE(korvane);
    return true;
  }();
  (void)registered;
  return QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)));
}

void CenterOnScreen(QWidget* window) {
  if (const QScreen* screen = window->screen())
    window->move(screen->availableGeometry().center() - window->frameGeometry().center() + window->pos());
}

void ShowError(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QApplication::translate("Utils", "Error"),
                  QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName("ErrorBox");
  box.exec();
}

void ShowHtmlFile(const std::string& path) {
  const QString file = QFile::decodeName(QByteArray::fromStdString(path));
  // The desktop's opener reports nothing for a file that is not there, so a
  // missing or unreadable file counts as the desktop's failure.
  QFile probe(file);
  const bool readable = QFileInfo(file).isFile() && probe.open(QIODevice::ReadOnly);
  probe.close();
  if (!readable || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    ShowError("Unable to show html file '" + path + "'.");
}
