/*
 * Lays out a small fixed-size dialog by hand: the constructor makes an icon, three texts and an OK
 * button as children of the dialog, so Qt deletes them with it. Each time the program shows the
 * dialog, showEvent centres it and gives the button the focus.
 */
#include "AboutSimple.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "UtilsGui.h"

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmAbout");
  setWindowTitle(tr("About Korvane"));
  setFont(FormFont());
  setWindowIcon(LoadImage("korvane"));
  // No layout manages the children, so a longer text needs new geometry here and in the widgets
  // below it.
  setFixedSize(402, 207);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(40, 16, 37, 37);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(LoadImage("korvane").pixmap(32, 32));

  Label1 = new QLabel(tr("Korvane 1.0"), this);
  Label1->setObjectName("Label1");
  QFont title = font();
  title.setPixelSize(32);
  title.setBold(true);
  Label1->setFont(title);
  Label1->setGeometry(120, 16, 237, 37);

  Label2 = new QLabel(tr("Korvane is provided as is, without warranty of any kind. You use it, and the "
                         "parsers that it generates, at your own risk; check the generated code before "
                         "you rely on it."),
                      this);
  Label2->setObjectName("Label2");
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label2->setGeometry(40, 68, 317, 52);

  Label4 = new QLabel(tr("Questions, bug reports and ideas are welcome: please write to "
                         "korvane@quondale.example."),
                      this);
  Label4->setObjectName("Label4");
  Label4->setWordWrap(true);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Label4->setGeometry(40, 128, 321, 29);

  btnOk = new QPushButton(tr("OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(160, 172, 77, 25);
  btnOk->setDefault(true);
  // accept() hides the dialog without deleting it, so the same object can be shown again.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example when a minimised window
  // returns; the dialog then stays where the user left it.
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    btnOk->setFocus();
  }
  QDialog::showEvent(event);
}
