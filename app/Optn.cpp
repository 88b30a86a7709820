#include "Optn.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStandardPaths>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>

#include "Utils.h"
#include "UtilsGui.h"

TfrmOptions* frmOptions = nullptr;

namespace {

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string ToPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

// A label at its place, at least as wide as given and wide enough for its text.
void PlaceLabel(QLabel* label, int x, int y, int width, int height) {
  label->setGeometry(x, y, std::max(width, label->sizeHint().width()), height);
}

} // namespace

TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent), Associate(associate), btnUp(new QToolButton(this)), btnDown(new QToolButton(this)),
      Lo(min), Hi(max), Pos(min) {
  for (QToolButton* button : {btnUp, btnDown}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
  }
  btnUp->setObjectName("btnUp");
  btnUp->setArrowType(Qt::UpArrow);
  btnDown->setObjectName("btnDown");
  btnDown->setArrowType(Qt::DownArrow);
  btnUp->setAccessibleName(tr("Increase"));
  btnDown->setAccessibleName(tr("Decrease"));
  connect(btnUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(btnDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  // The up arrow over the down arrow, each half the height.
  const int upper = height() / 2;
  btnUp->setGeometry(0, 0, width(), upper);
  btnDown->setGeometry(0, upper, width(), height() - upper);
  QWidget::resizeEvent(event);
}

void TUpDown::Step(int delta) {
  // Start from the number in the edit box when it holds one, as the user may
  // have typed since the last click.
  bool ok = false;
  const int typed = Associate->text().toInt(&ok, 10);
  if (ok)
    Pos = std::clamp(typed, Lo, Hi);
  Pos = std::clamp(Pos + delta, Lo, Hi);
  Associate->setText(QString::number(Pos));
}

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOptions");
  setWindowTitle(tr("Options"));
  setFont(FormFont());
  setWindowIcon(LoadImage("korvane"));
  setFixedSize(486, 218);

  GroupBox1 = new QGroupBox(tr("Files"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(16, 16, 453, 85);

  Label1 = new QLabel(tr("&Input File:"), GroupBox1);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(tr("&Parser (Output) File:"), GroupBox1);
  Label2->setObjectName("Label2");

  ebInputFile = new QLineEdit(GroupBox1);
  ebInputFile->setObjectName("ebInputFile");
  ebInputFile->setGeometry(120, 24, 277, 21);
  btnInputFileBrowse = new QPushButton(tr("..."), GroupBox1);
  btnInputFileBrowse->setObjectName("btnInputFileBrowse");
  btnInputFileBrowse->setGeometry(412, 24, 21, 21);

  ebParserFile = new QLineEdit(GroupBox1);
  ebParserFile->setObjectName("ebParserFile");
  ebParserFile->setGeometry(120, 52, 277, 21);
  btnParseFileBrowse = new QPushButton(tr("..."), GroupBox1);
  btnParseFileBrowse->setObjectName("btnParseFileBrowse");
  btnParseFileBrowse->setGeometry(412, 52, 21, 21);
  // The buttons show "...": a screen reader reads what they are for.
  btnInputFileBrowse->setAccessibleName(tr("Browse for the input file"));
  btnParseFileBrowse->setAccessibleName(tr("Browse for the parser file"));

  PlaceLabel(Label1, 16, 28, 46, 13);
  PlaceLabel(Label2, 16, 56, 93, 13);
  Label1->setBuddy(ebInputFile);
  Label2->setBuddy(ebParserFile);

  btnOk = new QPushButton(tr("OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(304, 176, 77, 25);
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(392, 176, 77, 25);
  // No button answers Enter by itself.
  for (QPushButton* button : {btnInputFileBrowse, btnParseFileBrowse, btnOk, btnCancel}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  GroupBox2 = new QGroupBox(tr("Code Generation"), this);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(16, 112, 453, 53);

  lblNodesPerLeaf = new QLabel(tr("Nodes Per &Leaf"), GroupBox2);
  lblNodesPerLeaf->setObjectName("lblNodesPerLeaf");
  PlaceLabel(lblNodesPerLeaf, 16, 24, 74, 13);
  ebNodesPerLeaf = new QLineEdit(tr("0"), GroupBox2);
  ebNodesPerLeaf->setObjectName("ebNodesPerLeaf");
  ebNodesPerLeaf->setGeometry(120, 20, 25, 21);
  lblNodesPerLeaf->setBuddy(ebNodesPerLeaf);
  UpDown1 = new TUpDown(ebNodesPerLeaf, 0, 100, GroupBox2);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setGeometry(145, 20, 15, 21);

  openDlg = new QFileDialog(this);
  openDlg->setObjectName("openDlg");
  openDlg->setOption(QFileDialog::DontUseNativeDialog);
  openDlg->setAcceptMode(QFileDialog::AcceptOpen);
  // A file need not exist: a new output file can be named here.
  openDlg->setFileMode(QFileDialog::AnyFile);
  openDlg->setNameFilters(
      {tr("Grammar Files (*.grm)"), tr("Delphi Pascal Files (*.pas)"), tr("All Files (*)")});

  setTabOrder(ebInputFile, btnInputFileBrowse);
  setTabOrder(btnInputFileBrowse, ebParserFile);
  setTabOrder(ebParserFile, btnParseFileBrowse);
  setTabOrder(btnParseFileBrowse, btnOk);
  setTabOrder(btnOk, btnCancel);
  setTabOrder(btnCancel, ebNodesPerLeaf);

  connect(btnOk, &QPushButton::clicked, this, [this] {
    // The click sets the result to OK first; the handler sets it back to
    // none to keep the dialog open. A failure that escapes the handler is
    // shown, and the dialog closes with the result it has by then.
    setResult(QDialog::Accepted);
    RunHandler([this] { btnOkClick(); });
    if (result() == QDialog::Accepted)
      done(QDialog::Accepted);
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnInputFileBrowse, &QPushButton::clicked, this,
          [this] { RunHandler([this] { btnInputFileBrowseClick(); }); });
  connect(btnParseFileBrowse, &QPushButton::clicked, this,
          [this] { RunHandler([this] { btnParseFileBrowseClick(); }); });

  FormCreate();
}

TfrmOptions::~TfrmOptions() { FormDestroy(); }

void TfrmOptions::FormCreate() {
  Load();
  UseFirstRunFiles();
}

void TfrmOptions::UseFirstRunFiles() {
  // Load counts an empty string as missing; so does this.
  const auto stored = [this](const char* name) {
    try {
      return Registry && !Registry->ReadString(name).empty();
    } catch (const Exception&) {
      return false;
    }
  };
  const bool input = stored("Input");
  const bool parser = stored("ParseOut");
  if (input && parser)
    return;
  const std::string exeDir = GetExeDir();
  const TFirstRunFiles files = PrepareFirstRunFiles(exeDir, FolderWritable(exeDir), UserDataDir());
  if (!input)
    InputFile = files.InputFile;
  if (!parser)
    ParserFile = files.ParserFile;
}

TFirstRunFiles PrepareFirstRunFiles(const std::string& exeDir, bool exeDirWritable, const std::string& userDir) {
  if (exeDirWritable)
    return {exeDir + "/example/calc.grm", exeDir + "/example/parser.pas"};
  const std::string folder = userDir + "/example";
  const QDir from(FromPath(exeDir + "/example"));
  const QDir to(FromPath(folder));
  if (from.exists() && to.mkpath(".")) {
    for (const QFileInfo& file : from.entryInfoList(QDir::Files | QDir::Readable)) {
      const QString copy = to.filePath(file.fileName());
      // The user's copy, once made, is the user's: it is never replaced.
      if (QFileInfo::exists(copy) || !QFile::copy(file.filePath(), copy))
        continue;
      // The installed file may be read-only; the copy is for editing.
      QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ReadOwner | QFile::WriteOwner);
    }
  }
  return {folder + "/calc.grm", folder + "/parser.pas"};
}

bool FolderWritable(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

std::string UserDataDir() {
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty())
    data = QDir::homePath() + "/.local/share";
  return ToPath(data) + "/korvane";
}

void TfrmOptions::FormDestroy() { Release(); }

void TfrmOptions::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    CenterOnScreen(this);
    RunHandler([this] { FormShow(); });
  }
  QDialog::showEvent(event);
}

void TfrmOptions::keyPressEvent(QKeyEvent* event) {
  // Neither button answers Escape; only Cancel and the frame close the dialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmOptions::FormShow() {
  ebInputFile->setText(FromPath(InputFile));
  ebParserFile->setText(FromPath(ParserFile));
  ebNodesPerLeaf->setText(QString::number(NodesPerLeaf));
  ebInputFile->setFocus();
}

void TfrmOptions::btnOkClick() {
  bool ok = false;
  const int nodes = ebNodesPerLeaf->text().toInt(&ok, 10);
  if (!ok || nodes < 1 || nodes > 8) {
    ShowError("Invalid number of nodes per leaf.");
    ebNodesPerLeaf->setFocus();
    setResult(0);
    return;
  }
  NodesPerLeaf = nodes;

  // An empty path is kept as a single space, so that it is not taken for a
  // missing setting on the next start.
  InputFile = ToPath(ebInputFile->text());
  if (InputFile.empty())
    InputFile = " ";
  ParserFile = ToPath(ebParserFile->text());
  if (ParserFile.empty())
    ParserFile = " ";

  Store();
}

void TfrmOptions::Browse(int filter, QLineEdit* edit) {
  openDlg->selectFile(QString());
  openDlg->selectNameFilter(openDlg->nameFilters().at(filter));
  if (openDlg->exec() == QDialog::Accepted && !openDlg->selectedFiles().isEmpty())
    edit->setText(openDlg->selectedFiles().constFirst());
}

void TfrmOptions::btnInputFileBrowseClick() { Browse(0, ebInputFile); }

void TfrmOptions::btnParseFileBrowseClick() { Browse(1, ebParserFile); }
