#pragma once
// The about box: product name and version, a disclaimer and a contact line.
#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label4;
  QPushButton* btnOk;

protected:
  void showEvent(QShowEvent* event) override;
};

// The single about box of the program; it lives from start-up to the end.
extern TfrmAbout* frmAbout;
