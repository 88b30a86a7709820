#pragma once
// The railroad diagram of one production, for the grammar editor's Diagram
// pane. It draws the layout of LayoutDiagram (Diagram.h) with QPainter, in
// the colours of the palette; the SVG and PNG exports use the light colours
// of korvanec's files, for documents.
//
// A click on a production's box asks for its definition
// (definitionRequested), a click on any other box for its place in the text
// (elementActivated). From the keyboard, Tab and Shift+Tab move between the
// boxes and Enter or Space clicks the one with the focus; the arrows, Page Up,
// Page Down, Home and End scroll; Ctrl with + and -
// (or the wheel) zooms, Ctrl+0 returns to the normal size. The context menu
// holds the exports and the zoom.
#include <QAbstractScrollArea>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <memory>

#include "Korvane.h"

class TCompilation;

Q_DECLARE_METATYPE(TRange)

class TDiagramView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TDiagramView(QWidget* parent = nullptr);
  ~TDiagramView() override;

  // Shows the diagram of a production of an analysed compilation, and keeps
  // the compilation alive while it shows it. A compilation without a grammar
  // model (a syntax error), or a number that names no production, shows a
  // message instead. Showing a production of the same name as the one shown
  // (after an edit) keeps the scrolling, the zoom and the focused box.
  void ShowProduction(std::shared_ptr<const TCompilation> compilation, std::int32_t production);
  // Shows a message in place of a diagram, and lets go of the compilation.
  void Clear(const QString& message);

  // The production shown, or -1.
  std::int32_t Production() const { return Shown; }
  // The compilation whose diagram is shown, or null.
  const TCompilation* ShownCompilation() const { return Compilation.get(); }
  const TDiagram& Diagram() const { return Layout; }
  QString Message() const { return Note; }
  // Where the boxes and exports start looking for a file: the grammar's folder.
  void SetExportFolder(const QString& folder) { Folder = folder; }

  // The diagram as a standalone SVG file (without links); empty when none is shown.
  QString SvgText() const;
  // The diagram at scale times its size, in light colours; a null image when
  // none is shown or it would be too large.
  QImage Image(qreal scale = 2) const;

  qreal Zoom() const { return Scale; }
  void SetZoom(qreal zoom);
  // The viewport position of a point of the diagram, and the reverse.
  QPointF ToViewport(QPointF diagram) const;
  QPointF ToDiagram(QPointF viewport) const;
  // The box with the keyboard focus, or -1.
  int FocusBox() const { return Focused; }

 public slots:
  // Ask for a file and write the diagram to it; an error is shown and the
  // file, if it existed, stays as it was.
  void ExportSvg();
  void ExportPng();
  void ZoomIn();
  void ZoomOut();
  void ResetZoom();

 signals:
  // A production's box was clicked: go to its definition.
  void definitionRequested(std::int32_t production);
  // A token's (or an undefined name's) box was clicked: its place in the text.
  void elementActivated(TRange range);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int BoxAt(QPointF viewport) const;
  void Activate(int box);
  void SetFocusBox(int box);
  void UpdateScrollBars();
  void UpdateDescription();
  QString AskPath(const QString& title, const QString& suffix, const QString& filter);
  bool WriteExport(const QString& path, const QByteArray& bytes);
  QString BaseName() const;

  std::shared_ptr<const TCompilation> Compilation;
  std::int32_t Shown = -1;
  TDiagram Layout;
  QString Note;
  QString Folder;
  qreal Scale = 1;
  int Focused = -1;
  int Hovered = -1;
};
