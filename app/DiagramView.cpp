/*
 * Draws a laid-out railroad diagram in a viewport that scrolls and zooms, and turns clicks and
 * keys on its boxes into signals. ShowProduction takes a compilation, computes Layout from it and
 * resets what belonged to the old layout; the screen and the PNG export then share PaintDiagram,
 * while the SVG export goes through DiagramSvg. Shown, Compilation and Layout change together:
 * Shown is -1 exactly when no compilation is held, and that is what guards the uses of
 * Compilation. Points exist in diagram units and in viewport pixels, tied by Scale and the scroll
 * bars, so the scroll ranges must be recomputed after a change of Layout, Scale or size.
 */
#include "DiagramView.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "Korvane.h"

namespace {

// SetZoom clamps to this range, which also keeps Scale above zero for the division in ToDiagram.
constexpr qreal MinZoom = 0.25;
constexpr qreal MaxZoom = 4;
// The largest picture an export makes: sides and pixels.
constexpr qreal MaxImageSide = 32000;
// At four bytes a pixel this is about 480 MB. The side limit alone would allow 32000 x 32000
// pixels, about 4 GB.
constexpr qreal MaxImagePixels = 120e6;

// One full set of colours for a painting. PaintDiagram gets it as a parameter, so the same drawing
// code serves the palette's colours on screen and the light ones in images.
struct TColours {
  QColor Background, Rail, Text, TokenFill, TokenLine, CallFill, CallLine, UndefinedFill, UndefinedLine, UndefinedText,
      Note, Hand, Focus, HoverFill;
};

// Blends linearly, channel by channel: t = 0 gives a, t = 1 gives b. White and black at 0.25 give
// a grey of 0.75. The result is opaque, whatever the alpha of a and b.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                          static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                          static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

// The colours of korvanec's SVG files.
TColours LightColours() {
  TColours c;
  c.Background = QColor(0xff, 0xff, 0xff);
  c.Rail = QColor(0x4a, 0x55, 0x68);
  c.Text = QColor(0x1a, 0x20, 0x2c);
  c.TokenFill = QColor(0xe6, 0xf4, 0xea);
  c.TokenLine = QColor(0x2f, 0x85, 0x5a);
  c.CallFill = QColor(0xe8, 0xef, 0xfd);
  c.CallLine = QColor(0x2b, 0x5f, 0xd9);
  c.UndefinedFill = QColor(0xfd, 0xec, 0xec);
  c.UndefinedLine = QColor(0xc5, 0x30, 0x30);
  c.UndefinedText = QColor(0x9b, 0x2c, 0x2c);
  c.Note = QColor(0x97, 0x5a, 0x16);
  c.Hand = c.Rail;
  c.Focus = c.CallLine;
  c.HoverFill = QColor(0xd0, 0xde, 0xfb);
  return c;
}

// The palette's colours; the kinds of boxes keep their hues, lighter on a
// dark background.
TColours PaletteColours(const QPalette& palette) {
  TColours c;
  c.Background = palette.color(QPalette::Base);
  c.Text = palette.color(QPalette::Text);
  const bool dark = c.Background.lightnessF() < 0.5;
  c.Rail = Mix(c.Text, c.Background, 0.25);
  c.TokenLine = dark ? QColor(0x68, 0xd3, 0x91) : QColor(0x2f, 0x85, 0x5a);
  c.CallLine = palette.color(QPalette::Link);
  // A link colour too close to the background would make the boxes hard to see. On a white base
  // (lightness 1.0) a link of 0.6 stays, while one of 0.8 is replaced.
  if (std::abs(c.CallLine.lightnessF() - c.Background.lightnessF()) < 0.3)
    c.CallLine = dark ? QColor(0x7f, 0x9c, 0xf5) : QColor(0x2b, 0x5f, 0xd9);
  c.UndefinedLine = dark ? QColor(0xfc, 0x81, 0x81) : QColor(0xc5, 0x30, 0x30);
  c.UndefinedText = dark ? QColor(0xfe, 0xb2, 0xb2) : QColor(0x9b, 0x2c, 0x2c);
  c.Note = dark ? QColor(0xf6, 0xad, 0x55) : QColor(0x97, 0x5a, 0x16);
  // The fills are tints of the line colours, so they come after the last change of CallLine. With
  // a white background and a red channel of 47 in the line, the token fill gets 255 * 0.86 + 47 *
  // 0.14, about 226.
  c.TokenFill = Mix(c.Background, c.TokenLine, 0.14);
  c.CallFill = Mix(c.Background, c.CallLine, 0.12);
  c.UndefinedFill = Mix(c.Background, c.UndefinedLine, 0.12);
  c.Hand = Mix(c.Text, c.Background, 0.3);
  c.Focus = palette.color(QPalette::Highlight);
  c.HoverFill = Mix(c.Background, c.CallLine, 0.28);
  return c;
}

QFont BoxFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // A pixel size counts in the painter's units, so the text grows with the zoom and does not
  // depend on the screen's DPI.
  font.setPixelSize(static_cast<int>(DiagramFontSize));
  return font;
}

QFont NoteFont() {
  QFont font;
  font.setPixelSize(static_cast<int>(DiagramNoteFontSize));
  font.setItalic(true);
  return font;
}

QFont TitleFont() {
  QFont font;
  font.setPixelSize(static_cast<int>(DiagramTitleFontSize));
  font.setBold(true);
  return font;
}

// Passes the length along, so a NUL byte in the text does not cut it short.
QString ToQt(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Adds a quarter circle from (X1, Y1) to (X2, Y2) to path, which is at (X1, Y1).
void AddArc(QPainterPath& path, const TDiagramLine& l) {
  // The centre is one of the two corners; the one that makes the turn go the right way.
  QPointF centre(l.X1, l.Y2);
  // The cross product of the arms from c to the start and to the end of the arc. As y grows
  // downwards, a positive value is a clockwise turn on screen. From (0, 0) to (10, 10), the first
  // centre (0, 10) gives 100, clockwise; the other corner (10, 0) gives -100.
  const auto turn = [&](const QPointF& c) { return (l.X1 - c.x()) * (l.Y2 - c.y()) - (l.Y1 - c.y()) * (l.X2 - c.x()); };
  if ((turn(centre) > 0) != l.Clockwise)
    centre = QPointF(l.X2, l.Y1);
  // Takes the horizontal distance as the radius, which holds for a quarter circle, where both
  // distances are equal.
  const qreal r = std::abs(l.X2 - l.X1);
  // arcTo measures angles counterclockwise with y upwards, so y is negated. For the start (0, 0)
  // and the centre (0, 10) this gives 90 degrees; the sweep of -90 then ends at 0 degrees, the
  // point (10, 10).
  const qreal start = std::atan2(-(l.Y1 - centre.y()), l.X1 - centre.x()) * 180 / M_PI;
  path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, l.Clockwise ? -90 : 90);
}

// Draws the diagram, what meets clip of it, in diagram coordinates.
void PaintDiagram(QPainter& p, const TDiagram& d, const TColours& c, const QRectF& clip, int focused, int hovered) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The focus ring lies 3 units outside its box and its pen adds 1 more, so a box just outside the
  // clip can still have something to draw inside it.
  const QRectF area = clip.adjusted(-4, -4, 4, 4);

  QPainterPath rails;
  // No line starts here, so the first one drawn gets its own moveTo.
  QPointF at(-1e300, -1e300);
  for (const TDiagramLine& l : d.Lines) {
    // Lines may run left or up, hence normalized(). The extra unit also gives a horizontal or
    // vertical line an area, as intersects() does not match a rectangle without one.
    const QRectF bounds = QRectF(QPointF(l.X1, l.Y1), QPointF(l.X2, l.Y2)).normalized().adjusted(-1, -1, 1, 1);
    if (!bounds.intersects(area))
      continue;
    const QPointF from(l.X1, l.Y1);
    // Lines that continue each other stay in one subpath and get round joins. A skipped line does
    // not move at, so the next one drawn starts afresh instead of being joined across the gap.
    if (from != at)
      rails.moveTo(from);
    if (l.Kind == TDiagramLine::TKind::Straight)
      rails.lineTo(l.X2, l.Y2);
    else
      AddArc(rails, l);
    at = QPointF(l.X2, l.Y2);
  }
  QPen rail(c.Rail, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(rail);
  p.setBrush(Qt::NoBrush);
  p.drawPath(rails);

  p.setPen(Qt::NoPen);
  p.setBrush(c.Rail);
  for (const TDiagramArrow& a : d.Arrows) {
    if (!area.contains(a.X, a.Y))
      continue;
    // The tip is at a.X and the base lies behind it: to the right for an arrow that points left,
    // else to the left.
    const qreal back = a.Direction < 0 ? DiagramArrowLength : -DiagramArrowLength;
    const QPointF points[3] = {{a.X, a.Y}, {a.X + back, a.Y - DiagramArrowHalf}, {a.X + back, a.Y + DiagramArrowHalf}};
    p.drawPolygon(points, 3);
  }

  QPen frame(c.Note, 1.2, Qt::CustomDashLine);
  // Qt counts dashes in pen widths; dividing by the width of 1.2 makes them 5 units long with gaps
  // of 4.
  frame.setDashPattern({5 / 1.2, 4 / 1.2});
  p.setPen(frame);
  p.setBrush(Qt::NoBrush);
  for (const TDiagramFrame& f : d.Frames) {
    const QRectF r(f.X, f.Y, f.Width, f.Height);
    if (r.intersects(area))
      p.drawRoundedRect(r, 6, 6);
  }

  const QFont boxFont = BoxFont();
  const QFontMetricsF metrics(boxFont);
  p.setFont(boxFont);
  for (std::size_t i = 0; i < d.Boxes.size(); ++i) {
    const TDiagramBox& b = d.Boxes[i];
    const QRectF r(b.X, b.Y, b.Width, b.Height);
    if (!r.intersects(area))
      continue;
    QColor fill = c.TokenFill, line = c.TokenLine, text = c.Text;
    Qt::PenStyle style = Qt::SolidLine;
    if (b.Kind == TDiagramBox::TKind::Call || b.Kind == TDiagramBox::TKind::Rule) {
      fill = c.CallFill;
      line = c.CallLine;
    } else if (b.Kind == TDiagramBox::TKind::Undefined) {
      fill = c.UndefinedFill;
      line = c.UndefinedLine;
      text = c.UndefinedText;
      style = Qt::DashLine;
    }
    // focused and hovered are box indices; -1 matches no box.
    const bool hover = static_cast<int>(i) == hovered;
    if (hover)
      fill = c.HoverFill;
    QPen pen(line, hover ? 2.5 : 1.5, style);
    p.setPen(pen);
    p.setBrush(fill);
    // A radius of half the height rounds the ends fully, which sets tokens and literals apart from
    // the square boxes.
    if (b.Kind == TDiagramBox::TKind::Token || b.Kind == TDiagramBox::TKind::Literal)
      p.drawRoundedRect(r, b.Height / 2, b.Height / 2);
    else
      p.drawRect(r);
    if (static_cast<int>(i) == focused) {
      QPen ring(c.Focus, 2, Qt::DotLine);
      p.setPen(ring);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 5, 5);
    }
    p.setPen(text);
    // Leaves 4 units free on each side; a longer text ends in an ellipsis.
    const QString label = metrics.elidedText(ToQt(b.Text), Qt::ElideRight, b.Width - 8);
    p.drawText(r, Qt::AlignCenter, label);
  }

  for (const TDiagramText& t : d.Marks) {
    // A rough rectangle for the clip test alone. t.Y is the baseline, so it reaches 16 units above
    // and 4 below.
    const QRectF r(t.X, t.Y - 16, t.Width + 40, 20);
    if (!r.intersects(area))
      continue;
    if (t.Kind == TDiagramText::TKind::Title) {
      p.setFont(TitleFont());
      p.setPen(c.Text);
    } else {
      p.setFont(NoteFont());
      p.setPen(t.Kind == TDiagramText::TKind::PlusNote || t.Kind == TDiagramText::TKind::Count ? c.Note : c.Hand);
    }
    p.drawText(QPointF(t.X, t.Y), ToQt(t.Text));
  }
}

}  // namespace

TDiagramView::TDiagramView(QWidget* parent) : QAbstractScrollArea(parent) {
  // Lets TRange, the argument of elementActivated, also pass through queued connections.
  qRegisterMetaType<TRange>("TRange");
  setAccessibleName(tr("Railroad diagram"));
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive just while a button is down, and hovering would not work.
  viewport()->setMouseTracking(true);
  // paintEvent fills the whole viewport itself.
  viewport()->setAutoFillBackground(false);
  setMinimumSize(120, 80);

  auto add = [this](const QString& text, QKeySequence key, void (TDiagramView::*slot)()) {
    auto* action = new QAction(text, this);
    if (!key.isEmpty()) {
      action->setShortcut(key);
      // The keys work while the view has the focus, so they do not take the same keys from other
      // widgets of the window.
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  add(tr("Export as &SVG..."), {}, &TDiagramView::ExportSvg);
  add(tr("Export as &PNG..."), {}, &TDiagramView::ExportPng);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  add(tr("Zoom &In"), QKeySequence::ZoomIn, &TDiagramView::ZoomIn);
  add(tr("Zoom &Out"), QKeySequence::ZoomOut, &TDiagramView::ZoomOut);
  add(tr("&Normal Size"), QKeySequence(Qt::CTRL | Qt::Key_0), &TDiagramView::ResetZoom);
  // Qt builds the menu from the actions added above, in that order.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  Clear(tr("No production to show."));
}

TDiagramView::~TDiagramView() = default;

void TDiagramView::ShowProduction(std::shared_ptr<const TCompilation> compilation, std::int32_t production) {
  if (!compilation || !GrammarOf(*compilation)) {
    Clear(tr("The grammar has a syntax error: no diagram."));
    return;
  }
  const TGrammar& grammar = *GrammarOf(*compilation);
  // Scanner rules share the numbering with productions, so a rule's number may lie beyond the
  // Productions array; the range check below is for productions alone.
  const bool rule = DiagramScannerRule(grammar, production) >= 0;
  if (production < 0 || (!rule && static_cast<std::size_t>(production) >= grammar.Productions.size())) {
    Clear(tr("No production to show."));
    return;
  }
  // The same production (or scanner rule) again, after an edit: the view
  // stays where it is.
  const bool same = Shown >= 0 && (DiagramScannerRule(*GrammarOf(*Compilation), Shown) >= 0) == rule &&
                    DiagramName(*GrammarOf(*Compilation), Shown) == DiagramName(grammar, production);
  // The comparison above still needed the old compilation, so it is let go no earlier than here.
  // The parameter is empty after the move; the layout below reads the member.
  Compilation = std::move(compilation);
  Shown = production;
  Note.clear();
  Layout = LayoutDiagram(*GrammarOf(*Compilation), *SourceOf(*Compilation), production);
  // With the same production the focus survives if its index still exists: when 8 boxes become 5,
  // a focus on box 2 stays and one on box 6 is dropped.
  if (!same) {
    Focused = -1;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
  } else if (Focused >= static_cast<int>(Layout.Boxes.size())) {
    Focused = -1;
  }
  // The index belonged to the old layout; the next mouse move finds the box under the pointer
  // again.
  Hovered = -1;
  UpdateScrollBars();
  UpdateDescription();
  viewport()->update();
}

// Shown becomes -1 before UpdateDescription runs, which then reads the message and not the
// compilation just released.
void TDiagramView::Clear(const QString& message) {
  Compilation.reset();
  Shown = -1;
  Layout = TDiagram{};
  Note = message;
  Focused = Hovered = -1;
  UpdateScrollBars();
  UpdateDescription();
  viewport()->unsetCursor();
  viewport()->update();
}

void TDiagramView::UpdateDescription() {
  if (Shown < 0) {
    setAccessibleDescription(Note);
    return;
  }
  // What a screen reader reads: the production as written.
  const TGrammar& grammar = *GrammarOf(*Compilation);
  const std::int32_t rule = DiagramScannerRule(grammar, Shown);
  // The number means an entry of Lex->Rules for a scanner rule and of Productions otherwise, so
  // each case takes its range from its own list.
  const TRange range = rule >= 0 ? grammar.Lex->Rules[static_cast<std::size_t>(rule)].Range
                                 : grammar.Productions[static_cast<std::size_t>(Shown)].Range;
  std::string text = DiagramText(SourceOf(*Compilation)->Slice(range), 2000);
  std::replace(text.begin(), text.end(), '\n', ' ');
  setAccessibleDescription(tr("Diagram of %1").arg(ToQt(text)));
}

QString TDiagramView::SvgText() const {
  if (Shown < 0)
    return {};
  TSvgOptions options;
  options.Links = TDiagramLinks::None;
  return ToQt(DiagramSvg(*GrammarOf(*Compilation), *SourceOf(*Compilation), Layout, options));
}

QImage TDiagramView::Image(qreal scale) const {
  // Written as a negation so that a NaN scale is refused too.
  if (Shown < 0 || !(scale > 0))
    return {};
  const qreal w = std::ceil(Layout.Width * scale), h = std::ceil(Layout.Height * scale);
  // The sizes are still floating point here, so the product cannot overflow an int. 20000 x 7000
  // passes the side limit but fails on its 140 million pixels.
  if (w < 1 || h < 1 || w > MaxImageSide || h > MaxImageSide || w * h > MaxImagePixels)
    return {};
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return {};
  const TColours colours = LightColours();
  image.fill(colours.Background);
  QPainter painter(&image);
  painter.scale(scale, scale);
  // The two -1 keep the focus ring and the hover colour out of the image.
  PaintDiagram(painter, Layout, colours, QRectF(0, 0, Layout.Width, Layout.Height), -1, -1);
  painter.end();
  return image;
}

void TDiagramView::SetZoom(qreal zoom) {
  zoom = std::clamp(zoom, MinZoom, MaxZoom);
  if (zoom == Scale)
    return;
  // Keep the middle of the view where it is.
  const QPointF middle = ToDiagram(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
  // middle was computed with the old Scale and must stay ahead of this line. With a viewport 400
  // wide scrolled to 100 at zoom 1, the middle is at 300; at zoom 2 the bar moves to 300 * 2 - 200
  // = 400.
  Scale = zoom;
  // The ranges come first: setValue clamps to the current range and would cut off a position that
  // only the new zoom allows.
  UpdateScrollBars();
  horizontalScrollBar()->setValue(static_cast<int>(middle.x() * Scale - viewport()->width() / 2.0));
  verticalScrollBar()->setValue(static_cast<int>(middle.y() * Scale - viewport()->height() / 2.0));
  viewport()->update();
}

void TDiagramView::ZoomIn() { SetZoom(Scale * 1.25); }
void TDiagramView::ZoomOut() { SetZoom(Scale / 1.25); }
void TDiagramView::ResetZoom() { SetZoom(1); }

// Scroll values are in viewport pixels, so they come off after scaling. With Scale 2 and a scroll
// of 100, the diagram's 80 lands at 60, and ToDiagram turns it back: (60 + 100) / 2 = 80.
QPointF TDiagramView::ToViewport(QPointF diagram) const {
  return diagram * Scale - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF TDiagramView::ToDiagram(QPointF viewport) const {
  return (viewport + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value())) / Scale;
}

void TDiagramView::UpdateScrollBars() {
  const QSize area = viewport()->size();
  // The cap keeps the conversion to int within range for a huge layout.
  const int w = static_cast<int>(std::min<qreal>(std::ceil(Layout.Width * Scale), 1e9));
  const int h = static_cast<int>(std::min<qreal>(std::ceil(Layout.Height * Scale), 1e9));
  // The range is the part that does not fit: a width of 1000 in a viewport of 400 scrolls from 0
  // to 600. A diagram that fits gets an empty range.
  horizontalScrollBar()->setRange(0, std::max(0, w - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, h - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  verticalScrollBar()->setSingleStep(20);
}

// Tests in diagram units, so the zoom does not matter. The first match in layout order wins; -1
// means no box.
int TDiagramView::BoxAt(QPointF viewport) const {
  const QPointF at = ToDiagram(viewport);
  for (std::size_t i = 0; i < Layout.Boxes.size(); ++i) {
    const TDiagramBox& b = Layout.Boxes[i];
    if (QRectF(b.X, b.Y, b.Width, b.Height).contains(at))
      return static_cast<int>(i);
  }
  return -1;
}

// Shared by mouse and keyboard. An index outside the layout, such as -1, does nothing, and a Rule
// box without a usable rule falls back to its own range in the text.
void TDiagramView::Activate(int box) {
  if (box < 0 || static_cast<std::size_t>(box) >= Layout.Boxes.size())
    return;
  const TDiagramBox& b = Layout.Boxes[static_cast<std::size_t>(box)];
  if (b.Kind == TDiagramBox::TKind::Call)
    emit definitionRequested(b.Production);
  else if (b.Kind == TDiagramBox::TKind::Rule && b.Rule >= 0 && Compilation && GrammarOf(*Compilation)->Lex)
    emit elementActivated(GrammarOf(*Compilation)->Lex->Rules[static_cast<std::size_t>(b.Rule)].NameRange);
  else
    emit elementActivated(b.Range);
}

// box must be -1 or a valid index of Layout.Boxes; the callers check this.
void TDiagramView::SetFocusBox(int box) {
  Focused = box;
  if (box >= 0) {
    const TDiagramBox& b = Layout.Boxes[static_cast<std::size_t>(box)];
    // Scroll it into view.
    const QRectF r(ToViewport(QPointF(b.X, b.Y)), QSizeF(b.Width * Scale, b.Height * Scale));
    const QRectF view(QPointF(0, 0), QSizeF(viewport()->size()));
    if (!view.contains(r)) {
      // Puts the box's corner a third of the way into the view, as far as the range allows: a box
      // at 900 in a viewport 600 wide scrolls to 700 and shows at 200.
      horizontalScrollBar()->setValue(static_cast<int>(b.X * Scale - viewport()->width() / 3.0));
      verticalScrollBar()->setValue(static_cast<int>(b.Y * Scale - viewport()->height() / 3.0));
    }
  }
  viewport()->update();
}

void TDiagramView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const TColours colours = PaletteColours(palette());
  painter.fillRect(viewport()->rect(), colours.Background);
  if (Shown < 0) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, Note);
    return;
  }
  // The painter applies the later transform first, so points are scaled and then shifted, just as
  // in ToViewport. The order must match, or clicks would miss the boxes drawn.
  painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  painter.scale(Scale, Scale);
  const QRectF clip(ToDiagram(QPointF(0, 0)), ToDiagram(QPointF(viewport()->width(), viewport()->height())));
  // Focused is kept while another widget has the focus; just its ring is hidden.
  PaintDiagram(painter, Layout, colours, clip, hasFocus() ? Focused : -1, Hovered);
}

void TDiagramView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TDiagramView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const int box = BoxAt(event->position());
  if (box >= 0) {
    Focused = box;
    viewport()->update();
    // Comes last, because the signal can lead back to ShowProduction and replace Layout; box would
    // then no longer fit.
    Activate(box);
  }
  event->accept();
}

void TDiagramView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TDiagramView::mouseMoveEvent(QMouseEvent* event) {
  const int box = BoxAt(event->position());
  // Repaints when the box changes, not on each move.
  if (box != Hovered) {
    Hovered = box;
    if (box >= 0)
      viewport()->setCursor(Qt::PointingHandCursor);
    else
      viewport()->unsetCursor();
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

bool TDiagramView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int box = BoxAt(help->pos());
    if (box >= 0)
      QToolTip::showText(help->globalPos(), ToQt(Layout.Boxes[static_cast<std::size_t>(box)].Tip), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  // No move event follows once the pointer has left, so the hover is cleared here.
  if (event->type() == QEvent::Leave && Hovered >= 0) {
    Hovered = -1;
    viewport()->unsetCursor();
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TDiagramView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      Focused >= 0) {
    Activate(Focused);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
    const bool home = event->key() == Qt::Key_Home;
    horizontalScrollBar()->setValue(home ? 0 : horizontalScrollBar()->maximum());
    verticalScrollBar()->setValue(home ? 0 : verticalScrollBar()->maximum());
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TDiagramView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // A wheel notch is 120, so a delta of 240 makes two steps, a factor of 1.5625. A delta below
    // one notch gives 0 and changes nothing.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
      SetZoom(Scale * std::pow(1.25, steps));
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

bool TDiagramView::focusNextPrevChild(bool next) {
  // Tab walks through the boxes, then on to the next widget.
  const int count = static_cast<int>(Layout.Boxes.size());
  // Without a focused box, Tab starts at the first and Shift+Tab at the last. With 5 boxes, Tab on
  // box 4 gives 5, which is out of range and hands the focus on.
  const int box = Focused < 0 ? (next ? 0 : count - 1) : Focused + (next ? 1 : -1);
  if (hasFocus() && count > 0 && box >= 0 && box < count) {
    SetFocusBox(box);
    return true;
  }
  Focused = -1;
  viewport()->update();
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void TDiagramView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Arriving by Tab enters at the first box, by Shift+Tab at the last. A click leaves the choice
  // to mousePressEvent.
  if (Focused < 0 && !Layout.Boxes.empty() &&
      (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
    SetFocusBox(event->reason() == Qt::TabFocusReason ? 0 : static_cast<int>(Layout.Boxes.size()) - 1);
  viewport()->update();
}

void TDiagramView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void TDiagramView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // paintEvent reads the palette afresh, so a repaint is enough to pick up new colours.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    viewport()->update();
}

QString TDiagramView::BaseName() const {
  if (Shown < 0)
    return QStringLiteral("diagram");
  // The lists of file names run parallel to the scanner rules and the productions, so the number
  // that selects the range also selects the name.
  const std::int32_t rule = DiagramScannerRule(*GrammarOf(*Compilation), Shown);
  if (rule >= 0)
    return ToQt(DiagramScannerFileNames(*GrammarOf(*Compilation))[static_cast<std::size_t>(rule)]);
  return ToQt(DiagramFileNames(*GrammarOf(*Compilation))[static_cast<std::size_t>(Shown)]);
}

QString TDiagramView::AskPath(const QString& title, const QString& suffix, const QString& filter) {
  const QString start = Folder.isEmpty() ? BaseName() + "." + suffix : Folder + "/" + BaseName() + "." + suffix;
  QFileDialog dialog(this, title, start, filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  const QString path = dialog.selectedFiles().constFirst();
  // The next export starts in the folder chosen here, until SetExportFolder names another.
  Folder = QFileInfo(path).absolutePath();
  return path;
}

bool TDiagramView::WriteExport(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  QString error;
  // Each step runs if the one before succeeded. QSaveFile writes to a temporary file and replaces
  // the target in commit(), so a failure leaves the old file in place.
  if (!file.open(QIODevice::WriteOnly))
    error = file.errorString();
  else if (file.write(bytes) != bytes.size())
    error = file.errorString();
  else if (!file.commit())
    error = file.errorString();
  if (error.isEmpty())
    return true;
  file.cancelWriting();
  QMessageBox::warning(this, tr("Export Diagram"),
                       tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), error));
  return false;
}

void TDiagramView::ExportSvg() {
  if (Shown < 0)
    return;
  const QString path = AskPath(tr("Export Diagram as SVG"), QStringLiteral("svg"), tr("SVG images (*.svg)"));
  if (!path.isEmpty())
    WriteExport(path, SvgText().toUtf8());
}

void TDiagramView::ExportPng() {
  if (Shown < 0)
    return;
  // The image is made before the dialog, so a diagram that is too large is reported before the
  // user picks a file.
  const QImage image = Image(2);
  if (image.isNull()) {
    QMessageBox::warning(this, tr("Export Diagram"),
                         tr("The diagram is too large for a PNG image; export it as SVG instead."));
    return;
  }
  const QString path = AskPath(tr("Export Diagram as PNG"), QStringLiteral("png"), tr("PNG images (*.png)"));
  if (path.isEmpty())
    return;
  // Encodes in memory first, so a failure to encode does not touch the chosen file.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    QMessageBox::warning(this, tr("Export Diagram"), tr("Cannot make the PNG image."));
    return;
  }
  WriteExport(path, bytes);
}
