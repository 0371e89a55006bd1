/*
 * Turns a study's finished runs into one-page figures of four panels and a caption, each returned
 * as a PNG and a PDF. A figure starts with an empty page and a grid, gets its panels, then its
 * graphs and legend entries; the axis ranges are fitted after that, since they are read from the
 * graphs' data, and the last step adds the caption, lays the page out and exports it. A method's
 * position in the list of methods decides its mark size and line width in all four panels. The
 * plot owns the panels' elements, so the pointers passed around hold just while one figure is
 * drawn.
 */
#include "study/StudyFigure.h"

#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "charts/PlotImage.h"
#include "core/Methods.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

// An A4 page, landscape, in points; the PNG twice as many pixels.
constexpr int width = 842;
constexpr int height = 595;
constexpr double pngScale = 2;

const QFont titleFont("Liberation Sans", 10, QFont::Bold);
const QFont textFont("Liberation Sans", 9);
// The powers of ten on the axes write their exponents at three quarters of this size (in whole
// points): 7 points, at least 9 on the page, as the page takes 96 of them to the inch.
const QFont tickFont("Liberation Sans", 10);

// The method of a planned run, by its name.
Method MethodOf(const std::string& method) { return *MethodNamed(method); }

// Goes through MethodOf, which dereferences the lookup's result untested, so the name has to be
// one that MethodNamed knows. The same holds for MethodName and LookOf.
QColor MethodColour(const std::string& method) { return QColor(FigureColour(MethodOf(method))); }

QString MethodName(const std::string& method)
{
    // Decoded as UTF-8, so that a dash or an accented letter in a title comes out as one
    // character.
    return QString::fromUtf8(TraitsOf(MethodOf(method)).title);
}

// How a method's runs are drawn: the colour and shape of its marks, and their size and the width
// of its lines, smaller for each method after the first (`index` in the study's order), so that
// marks at the same place stay visible, one inside the other.
struct Look {
    QColor colour;
    QCPScatterStyle::ScatterShape shape;
    // Size and line width come from the same place in LookOf's two tables, so a small mark goes
    // with a thin line.
    double size;
    double line;
};

Look LookOf(const std::string& method, std::size_t index)
{
    // One entry for each position, the first method largest. Both tables need the same length, as
    // the index is limited by the length of this one alone.
    static constexpr double sizes[] = {11, 8.5, 6, 4};
    static constexpr double lines[] = {2.6, 2.1, 1.7, 1.3};
    // Positions past the end of the tables share the last entry: index 5 becomes 3, which gives
    // size 4 and line width 1.3.
    const std::size_t at = std::min<std::size_t>(index, std::size(sizes) - 1);
    // Set before the switch, so that the shape is defined whatever value comes in. The switch has
    // no default case, which lets a compiler warn when a method is added without a shape.
    QCPScatterStyle::ScatterShape shape = QCPScatterStyle::ssCircle;
    switch (MethodOf(method)) {
    case Method::Euler: shape = QCPScatterStyle::ssCircle; break;
    case Method::Heun: shape = QCPScatterStyle::ssTriangleInverted; break;
    case Method::RungeKutta: shape = QCPScatterStyle::ssSquare; break;
    case Method::DormandPrince: shape = QCPScatterStyle::ssDiamond; break;
    }
    return {MethodColour(method), shape, sizes[at], lines[at]};
}

// A slope for a legend: "slope −0.98, 11 of 11 runs".
QString SlopeText(const Slope& slope)
{
    // The replacement acts on the number's text alone and puts a true minus sign in place of the
    // hyphen. Where nothing could be fitted the words "no slope" stand instead of a number.
    const QString value =
        slope.value
            ? "slope " +
                  QString::fromStdString(RoundedText(*slope.value, std::chars_format::fixed, 2))
                      .replace('-', QChar(0x2212))
            : QString("no slope");
    // The counts follow in either case: with one run fitted of three drawn and no slope, the text
    // is "no slope, 1 of 3 runs".
    return value + QString(", %1 of %2 runs").arg(slope.fitted.size()).arg(slope.Drawn());
}

// A panel: its title, a log–log plotting area and, below it, its legend, in one column of the
// figure's layout.
struct Panel {
    // Neither pointer owns its element: the plot's layout does. A Panel can therefore be copied
    // freely, but must not be used after its plot is gone.
    QCPAxisRect* area;
    QCPLegend* legend;

    // The two axes that AddPanel sets up and labels; graphs are attached to these by name, as the
    // plot's default axes are gone after StartFigure.
    QCPAxis* X() const { return area->axis(QCPAxis::atBottom); }
    QCPAxis* Y() const { return area->axis(QCPAxis::atLeft); }
};

// An axis in powers of ten.
void MakeLogarithmic(QCPAxis* axis)
{
    // From here on the axis can show positive values alone, which is why zero or negative data is
    // left out or turned into a gap before it gets here.
    axis->setScaleType(QCPAxis::stLogarithmic);
    // A ticker of its own for each axis, since the tick count set on it depends on the axis's
    // direction.
    QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    // Few enough powers that their labels stand apart across a panel's width.
    ticker->setTickCount(axis->orientation() == Qt::Horizontal ? 3 : 5);
    axis->setTicker(ticker);
    // "e" asks for exponents and "b" for typeset powers of ten; with the precision of 0 below, a
    // tick reads as 10 with its exponent, without a factor 1 in front.
    axis->setNumberFormat("eb");
    axis->setNumberPrecision(0);
}

// A panel at (row, column) of the figure's two by two, with logarithmic axes where asked: its
// title above its plotting area, and its legend, one entry below the other, to the area's right.
Panel AddPanel(QCustomPlot& plot, QCPLayoutGrid& panels, QCPMarginGroup* margins, int row,
               int column, const QString& title, const QString& xLabel, const QString& yLabel,
               bool logX = true, bool logY = true)
{
    // Each row of panels takes two rows of the grid, the title above the content: row 1 puts its
    // title in grid row 2 and its content in grid row 3. Finish counts on this when it stretches
    // the odd rows.
    panels.addElement(2 * row, column, new QCPTextElement(&plot, title, titleFont));
    // A grid inside the grid, so that the legend gets a column beside its own plotting area
    // without adding one to the page. Adding an element to a layout hands over its ownership.
    auto* content = new QCPLayoutGrid;
    panels.addElement(2 * row + 1, column, content);
    // The axis rectangle creates its four axes itself, so the bottom and left ones can be fetched
    // straight away.
    auto* area = new QCPAxisRect(&plot);
    content->addElement(0, 0, area);
    // Panels that share a margin group take the same left and right margins, those of the panel
    // that needs most. Without it, tick labels of different widths would shift the frames of one
    // column against each other.
    area->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    if (logX)
        MakeLogarithmic(area->axis(QCPAxis::atBottom));
    if (logY)
        MakeLogarithmic(area->axis(QCPAxis::atLeft));
    for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
        axis->setTickLabelFont(tickFont);
        axis->setLabelFont(textFont);
        axis->grid()->setPen(QPen(QColor(210, 210, 210), 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    area->axis(QCPAxis::atBottom)->setLabel(xLabel);
    area->axis(QCPAxis::atLeft)->setLabel(yLabel);
    auto* legend = new QCPLegend;
    // This has to come before the call of setLayer: the legend is made without a plot and gets one
    // by joining a layout that already belongs to it.
    content->addElement(0, 1, legend);
    // The plotting area takes the width that is left, and the legend stays near the least its text
    // needs. Stretch factors must be positive, hence 0.01 and not 0.
    content->setColumnStretchFactors({1, 0.01});
    // Puts the legend on the layer drawn above the graphs, where a plot's default legend lies too.
    legend->setLayer("legend");
    legend->setFont(textFont);
    legend->setBorderPen(Qt::NoPen);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst);
    legend->setRowSpacing(2);
    return {area, legend};
}

// Makes a graph that is listed in the panel's legend. A new graph can be entered in the plot's
// default legend on its own, so it is taken out there before it joins the panel's. Graphs that are
// to stay unlisted are made with addGraph and removeFromLegend directly.
QCPGraph* AddGraph(QCustomPlot& plot, const Panel& panel, const QString& name)
{
    QCPGraph* graph = plot.addGraph(panel.X(), panel.Y());
    graph->setName(name);
    graph->removeFromLegend();
    graph->addToLegend(panel.legend);
    return graph;
}

// Keeps the order of the points, so that entry i here and entry i from Ys belong to the same run.
QVector<double> Xs(const std::vector<FigurePoint>& points)
{
    QVector<double> xs;
    for (const FigurePoint& point : points)
        xs << point.x;
    return xs;
}

QVector<double> Ys(const std::vector<FigurePoint>& points)
{
    QVector<double> ys;
    for (const FigurePoint& point : points)
        ys << point.y;
    return ys;
}

// A method's runs in a panel: those that its line is fitted to as filled marks, those left out as
// hollow ones, and the fitted line; in the legend its name, its slope and the runs fitted of the
// runs drawn. Where `order` is given, a dashed guide of that slope beside the fitted runs, a
// quarter of the fitted line's height below it at its left end.
void AddFit(QCustomPlot& plot, const Panel& panel, const std::string& method, const Look& look,
            const Slope& slope, std::optional<double> order = std::nullopt)
{
    // A method without runs in this panel gets no legend entry either.
    if (slope.Drawn() == 0)
        return;
    // This graph carries the legend entry for the whole method, and the graphs after it stay
    // unlisted. It is made even if no run was fitted, so a method whose runs are all left out
    // still shows its name and counts.
    QCPGraph* marks = AddGraph(plot, panel, MethodName(method) + "\n" + SlopeText(slope));
    // Without the third argument of setData the points are sorted by x, so the runs may come in
    // any order.
    marks->setData(Xs(slope.fitted), Ys(slope.fitted));
    marks->setLineStyle(QCPGraph::lsNone);
    marks->setPen(QPen(look.colour, look.line));
    marks->setScatterStyle(QCPScatterStyle(look.shape, QPen(Qt::black, 1), look.colour, look.size));
    if (!slope.leftOut.empty()) {
        // A second graph, because a graph has one scatter style for all of its points. The shape
        // and size stay those of the method; the white fill and coloured rim mark the runs as left
        // out.
        QCPGraph* hollow = plot.addGraph(panel.X(), panel.Y());
        hollow->removeFromLegend();
        hollow->setData(Xs(slope.leftOut), Ys(slope.leftOut));
        hollow->setLineStyle(QCPGraph::lsNone);
        hollow->setScatterStyle(
            QCPScatterStyle(look.shape, QPen(look.colour, 1.6), Qt::white, look.size));
    }
    // Without a slope there is no line to draw, and no fitted left end for a guide to start from,
    // so the marks stand alone.
    if (!slope.value)
        return;
    // The fitted line, taking its place in the legend through the marks' entry.
    const auto at = [&](double logX) {
        // The fit is kept in decades: the intercept and the slope belong to log10 of x and y. With
        // intercept −2 and slope −1, x = 1000 has logX = 3 and gives 10^(−2 − 3) = 1e-5.
        return std::pow(10.0, slope.intercept + *slope.value * logX);
    };
    QCPGraph* line = plot.addGraph(panel.X(), panel.Y());
    line->removeFromLegend();
    // Two points are enough, as a power law is a straight line where both axes are logarithmic;
    // AddFit therefore needs a panel of that kind. fromX and toX are already logarithms, so they
    // are raised back to plain values here.
    line->setData({std::pow(10.0, slope.fromX), std::pow(10.0, slope.toX)},
                  {at(slope.fromX), at(slope.toX)});
    line->setPen(QPen(look.colour, look.line));
    if (!order)
        return;
    QCPGraph* guide = plot.addGraph(panel.X(), panel.Y());
    guide->removeFromLegend();
    // A quarter of the fitted value, a fixed distance on a logarithmic axis, so the guide stays
    // clear of the line at its left end whatever the error's size.
    const double start = at(slope.fromX) / 4;
    // The guide covers the same stretch of x as the fitted line. With a fitted value of 4e-3 at
    // the left end, order −4 and half a decade of x, it runs from 1e-3 down to 1e-3 · 10^(−2) =
    // 1e-5.
    guide->setData({std::pow(10.0, slope.fromX), std::pow(10.0, slope.toX)},
                   {start, start * std::pow(10.0, *order * (slope.toX - slope.fromX))});
    guide->setPen(QPen(look.colour, 1.2, Qt::DashLine));
}

// The legend's one entry for the dashed guides of the methods' orders.
void AddGuideEntry(QCustomPlot& plot, const Panel& panel, const QString& name)
{
    // A graph without data: it shows its pen in the legend, and has no points that could change
    // the panel's ranges.
    QCPGraph* entry = AddGraph(plot, panel, name);
    entry->setPen(QPen(QColor(90, 90, 90), 1.2, Qt::DashLine));
}

// A range with room around it: half and twice its ends on a logarithmic axis, a twentieth of its
// span on a linear one.
void SetRangeWithRoom(QCPAxis* axis, const QCPRange& range)
{
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        // Halving and doubling add equal room on both sides of a logarithmic axis and keep the
        // lower end above zero: 1e-4 to 1e-1 becomes 5e-5 to 2e-1.
        axis->setRange(range.lower / 2, range.upper * 2);
    } else {
        // A range of 0 to 10 gets 0.5 on either side. A single value has no span to take a share
        // of, so it gets a fixed 0.5; otherwise both ends would coincide.
        const double room = range.size() > 0 ? range.size() / 20 : 0.5;
        axis->setRange(range.lower - room, range.upper + room);
    }
}

// The points with room around them.
void FitRanges(const Panel& panel)
{
    for (QCPAxis* axis : {panel.X(), panel.Y()}) {
        // Takes in every graph on the axis, fitted lines and guides as well as marks, so all of
        // them have to be added before this call. An axis without data keeps the range it had.
        axis->rescale();
        SetRangeWithRoom(axis, axis->range());
    }
}

// A method's runs along the sweep: marks joined by a line, broken where a run gave no value.
void AddSweepMethod(QCustomPlot& plot, const Panel& panel, const std::string& method,
                    const Look& look, const QVector<double>& x, const QVector<double>& y,
                    const QString& note = {})
{
    QCPGraph* graph = AddGraph(plot, panel, MethodName(method) + note);
    // The flag says that x already ascends, so nothing is sorted: the caller must pass the runs in
    // ascending order of the swept value. A NaN in y breaks the line at that point.
    graph->setData(x, y, true);
    graph->setPen(QPen(look.colour, look.line));
    graph->setScatterStyle(QCPScatterStyle(look.shape, QPen(Qt::black, 1), look.colour, look.size));
}

// Runs near a stall, ringed in black around their marks; in the legend once, by `AddStallEntry`.
void AddStalls(QCustomPlot& plot, const Panel& panel, const QVector<double>& x,
               const QVector<double>& y)
{
    // No graph is made for a method without stalls.
    if (x.isEmpty())
        return;
    QCPGraph* graph = plot.addGraph(panel.X(), panel.Y());
    graph->removeFromLegend();
    graph->setData(x, y, true);
    graph->setLineStyle(QCPGraph::lsNone);
    // At size 16 the ring clears the largest mark, which is 11 in LookOf, and without a brush it
    // leaves the mark inside it visible.
    graph->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), Qt::NoBrush, 16));
}

// The style has to match the rings of AddStalls, since the legend shows this graph, which has no
// data, in their place.
void AddStallEntry(QCustomPlot& plot, const Panel& panel)
{
    QCPGraph* entry = AddGraph(plot, panel, "ringed: near a stall");
    entry->setLineStyle(QCPGraph::lsNone);
    entry->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), Qt::NoBrush, 16));
}

// A value, or where there is none a gap in the line.
double OrGap(const std::optional<double>& value) { return value.value_or(qQNaN()); }

// A figure's page: white, its tick labels with a point in every locale, the grid of its panels
// above its caption.
QCPLayoutGrid& StartFigure(QCustomPlot& plot)
{
    plot.setLocale(QLocale::c());
    plot.setBackground(Qt::white);
    // Removes the default axes and legend, so that the page holds nothing but the figure's own
    // panels. Graphs must name their axes from here on.
    plot.plotLayout()->clear();
    auto* panels = new QCPLayoutGrid;
    // The grid joins the plot before any panel is added to it, as elements get their plot through
    // the layout they are put in.
    plot.plotLayout()->addElement(0, 0, panels);
    return *panels;
}

// The caption's text in lines of at most 152 characters, broken between words.
QString Wrapped(const QString& text)
{
    QString wrapped;
    int line = 0;
    for (const QString& word : text.split(' ')) {
        // The 1 is for the space before the word. After 148 characters a word of 3 still fits, 148
        // + 1 + 3 = 152, while a word of 4 starts a new line. A word longer than 152 is not split
        // and stands on a line of its own.
        if (line > 0 && line + 1 + word.size() > 152) {
            wrapped += '\n';
            line = 0;
        } else if (line > 0) {
            wrapped += ' ';
            ++line;
        }
        wrapped += word;
        line += static_cast<int>(word.size());
    }
    return wrapped;
}

// The problem, as the caption names it.
QString ProblemText(const ParamsFields& model)
{
    // The inputs are shown as the text they were given in, not as parsed numbers, which also lets
    // DrawSweepFigure pass a span of values in one of them. All five are filled in by one call, so
    // a percent sign in one is not taken for a place marker.
    return QString(
               "dY/dt = −sin Q − a·Y², dQ/dt = (Y² − cos Q) / Y with a = %1, Y(0) = %2, "
               "Q(0) = %3, up to Tmax = %4 in intervals of dt = %5.")
        .arg(QString::fromStdString(model.a), QString::fromStdString(model.yn),
             QString::fromStdString(model.qn), QString::fromStdString(model.Tmax),
             QString::fromStdString(model.dt));
}

// Widens each panel's ranges, where they are narrower, so that no mark lies within `pixels` of
// its frame: every mark is drawn whole.
void KeepMarksInside(QCustomPlot& plot, double pixels)
{
    // Works with the panels' sizes in pixels, so the plot must have been laid out by a replot
    // before.
    for (QCPAxisRect* area : plot.axisRects()) {
        for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            const bool logarithmic = axis->scaleType() == QCPAxis::stLogarithmic;
            // Pixels are evenly spaced in log10 of the value on a logarithmic axis, so the room is
            // worked out in that scale and turned back at the end.
            const auto scale = [&](double v) { return logarithmic ? std::log10(v) : v; };
            const auto unscale = [&](double v) { return logarithmic ? std::pow(10.0, v) : v; };
            // Both ends mean something only once `any` is true; the first usable mark sets them,
            // as starting from 0 would pull the range towards 0.
            double low = 0;
            double high = 0;
            bool any = false;
            for (QCPGraph* graph : area->graphs()) {
                // Fitted lines and guides have no marks and may run up to the frame.
                if (graph->scatterStyle().isNone())
                    continue;
                for (auto point = graph->data()->constBegin(); point != graph->data()->constEnd();
                     ++point) {
                    const double value = horizontal ? point->key : point->value;
                    // Skips the gaps of a sweep, and on a logarithmic axis values that have no
                    // logarithm.
                    if (!std::isfinite(value) || (logarithmic && !(value > 0)))
                        continue;
                    low = any ? std::min(low, scale(value)) : scale(value);
                    high = any ? std::max(high, scale(value)) : scale(value);
                    any = true;
                }
            }
            const double length = horizontal ? area->width() : area->height();
            // With 9 pixels, a side of 36 or less is left as it is. This also keeps the divisor
            // below, length − 2 · pixels, well above zero.
            if (!any || length <= 4 * pixels)
                continue;
            // The room on either side, the share pixels ÷ length of the whole range.
            const double span = high - low;
            // Solves room ÷ (span + 2 · room) = pixels ÷ length for the room. For 9 pixels, a
            // length of 198 and a span of 2 decades it is 9 · 2 ÷ 180 = 0.1, and 0.1 of the whole
            // 2.2 is 9 of 198 pixels. Marks all at one value have no span: they get half a decade,
            // or on a linear axis half the value, at least 0.5.
            const double room = span > 0 ? pixels * span / (length - 2 * pixels)
                                         : (logarithmic ? 0.5 : std::max(std::fabs(low), 1.0) / 2);
            const QCPRange range = axis->range();
            // The range can only grow here, so the room given by FitRanges or a sweep's common
            // range is never cut back.
            axis->setRange(std::min(range.lower, unscale(low - room)),
                           std::max(range.upper, unscale(high + room)));
        }
    }
}

// Takes the page from filled panels to the two exports. The ranges must be set before, as the
// passes below only widen them.
StudyFigure Finish(QCustomPlot& plot, QCPLayoutGrid& panels, const QString& caption)
{
    QList<double> stretch;
    // The odd rows hold the plotting areas and share the height; the even ones hold titles and
    // stay near their least height. Four rows give 0.01, 1, 0.01, 1.
    for (int row = 0; row < panels.rowCount(); ++row)
        stretch << (row % 2 == 1 ? 1 : 0.01);
    panels.setRowStretchFactors(stretch);
    auto* text = new QCPTextElement(&plot, Wrapped(caption), textFont);
    text->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    plot.plotLayout()->addElement(1, 0, text);
    // The caption takes about the height of its lines, so a longer caption makes the panels lower.
    plot.plotLayout()->setRowStretchFactors({1, 0.01});
    plot.resize(width, height);
    // The panels' sizes are known once laid out on the page; their tick labels may change them
    // once more.
    plot.setViewport(QRect(0, 0, width, height));
    for (int pass = 0; pass < 2; ++pass) {
        plot.replot();
        // The largest mark is the stall ring: half of its size 16 and half of its pen of 1.5 make
        // 8.75 pixels, just within 9. A larger mark needs a larger number here.
        KeepMarksInside(plot, 9);
    }
    // The last pass may have changed the ranges again, so the page is laid out once more with the
    // final ones before it is exported.
    plot.replot();
    return {PngOf(plot, width, height, pngScale), PdfOf(plot, width, height)};
}

// The caption's error measure, said once: which of the two errors is the larger, over the runs
// drawn, in all and by method.
QString ErrorMeasure(const std::vector<StudyRun>& runs, const std::vector<std::string>& methods)
{
    int drawn = 0;
    int inY = 0;
    QStringList byMethod;
    for (const std::string& method : methods) {
        int methodDrawn = 0;
        int methodInY = 0;
        for (const StudyRun& run : runs) {
            const std::optional<double> error = LargerError(run);
            // Counts the runs that a logarithmic error axis can show: an error of zero, or one
            // that is not a number, fails the last test.
            if (run.method != method || !run.Succeeded() || !error || !(*error > 0))
                continue;
            ++methodDrawn;
            // Adds 1 where the speed's error is strictly the larger, so a tie counts towards |ΔQ|.
            // Both errors are read untested, which relies on LargerError giving a value only where
            // both are present.
            methodInY += *run.errorY > *run.errorQ;
        }
        drawn += methodDrawn;
        inY += methodInY;
        byMethod << QString("%1 %2 of %3").arg(MethodName(method)).arg(methodInY).arg(methodDrawn);
    }
    // The list of methods is filled in last, so that its text is not searched for place markers
    // again.
    return QString(
               "Error: the larger of |ΔY| (a speed) and |ΔQ| (an angle, in radians), which is "
               "|ΔY| for %1 of the %2 runs drawn (%3) and |ΔQ| for the others")
        .arg(inY)
        .arg(drawn)
        .arg(byMethod.join(", "));
}

// The caption's reference: the run the errors are taken against, and its own error.
QString ReferenceText(const StudySetting& setting)
{
    // Without a reference there is neither a time nor a tolerance to quote, so the caption says so
    // and stops there.
    if (!setting.reference)
        return " A reference, of which none completed: no errors are drawn.";
    const std::optional<double>& own = setting.referenceError;
    // The reference has to carry a last time, as it is read untested. Its own error is rounded to
    // two significant digits, for instance 0.00012, being an estimate from the difference of two
    // runs.
    return QString(
               " The errors are taken at the last point (t = %1) against the reference, "
               "Runge–Kutta at Emax %2, %3")
        .arg(QString::fromStdString(ShortestText(*setting.reference->lastTime)),
             QString::fromStdString(setting.reference->emax),
             !own ? QString("whose own error is unknown (no looser candidate completed).")
                  : QString("whose own error is about %1, its difference from the next looser "
                            "candidate.")
                        .arg(QString::fromStdString(
                            RoundedText(*own, std::chars_format::general, 2))));
}

// The two numbers come from the named values themselves, so the caption follows when they change.
QString TimeText()
{
    return QString(
               " Time: the CPU seconds of the run on one thread, the least of at least %1 "
               "repetitions and of as many more as take %2 s; a run's cost per evaluation changes "
               "with its length, so its slope against the time need not be that against the "
               "work.")
        .arg(timedRepetitions)
        .arg(timedSeconds);
}

// Shared by two figures and added where the drift panel is drawn. It starts with a space, like the
// other pieces that are appended to a finished sentence.
const QString driftText =
    " Drift: the largest |I(t) − I(0)| over the interval ends, which the model keeps at 0 where "
    "a = 0: no reference needed.";

}  // namespace

// Error, time and step total of runs under error control, one fitted line per method and panel.
// `slopes` fixes the methods' order, which decides their looks and the order in the caption;
// `runs` serves the choice of the fourth panel and the caption's counts.
StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes, const StudySetting& setting)
{
    QCustomPlot plot;
    QCPLayoutGrid& panels = StartFigure(plot);
    // One margin group for each column, so that the upper and the lower frame line up.
    QCPMarginGroup* columns[] = {new QCPMarginGroup(&plot), new QCPMarginGroup(&plot)};
    // One run with a drift is enough to turn the fourth panel, its slopes and the end of the
    // caption over to the invariant.
    const bool drift = std::any_of(runs.begin(), runs.end(), [](const StudyRun& run) {
        return run.invariantDrift.has_value();
    });
    const QString work = "evaluations of the RHS";
    const QString error = "error at the last point";
    const Panel totals =
        AddPanel(plot, panels, columns[0], 0, 0, "Step total against Emax", "Emax", "step total");
    const Panel overWork = AddPanel(plot, panels, columns[1], 0, 1,
                                    "Error at the last point against the work", work, error);
    const Panel overTime =
        AddPanel(plot, panels, columns[0], 1, 0, "Error at the last point against the time",
                 "CPU seconds, one thread", error);
    const Panel fourth =
        drift ? AddPanel(plot, panels, columns[1], 1, 1,
                         "Drift of the invariant I = Y³/3 − Y·cos Q against the work", work,
                         "largest |I(t) − I(0)|")
              : AddPanel(plot, panels, columns[1], 1, 1,
                         "Largest error along the whole flight against the work", work,
                         "largest error along the flight");
    std::vector<std::string> methods;
    for (std::size_t i = 0; i < slopes.size(); ++i) {
        const MethodSlopes& method = slopes[i];
        methods.push_back(method.method);
        const Look look = LookOf(method.method, i);
        const double order = TraitsOf(MethodOf(method.method)).order;
        AddFit(plot, totals, method.method, look, method.stepTotalOverEmax);
        // The order is negated because the error goes with the step to the power of the order, and
        // the step with one over the work: at order 4, ten times the work divides the error by
        // 10^4. This is the one panel of this figure with guides.
        AddFit(plot, overWork, method.method, look, method.errorOverRhsEvaluations, -order);
        AddFit(plot, overTime, method.method, look, method.errorOverRunSeconds);
        AddFit(plot, fourth, method.method, look,
               drift ? method.driftOverRhsEvaluations : method.errorAlongOverRhsEvaluations);
    }
    AddGuideEntry(plot, overWork, "dashed: the slope\nof each method's order");
    for (const Panel& panel : {totals, overWork, overTime, fourth})
        FitRanges(panel);

    QString caption = ProblemText(setting.model) + " " + ErrorMeasure(runs, methods) + ".";
    caption += ReferenceText(setting);
    caption +=
        " Fits: each method's line is fitted to its runs whose step total exceeds the number of "
        "intervals (below it every interval walks one sub-step, and the step total cannot fall "
        "further) and, for the errors, whose error lies above ten times the reference's own (below "
        "it the error measures the reference); the runs left out are drawn hollow, and each legend "
        "gives the runs fitted of the runs drawn. Step doubling and an embedded pair control each "
        "step's or interval's own (local) error, not the error at the end: the global error falls "
        "with the work as the order says only once the steps are fine enough, so a slope over "
        "coarser runs is not the order. Work: the evaluations of the right-hand sides (RHS).";
    caption += TimeText();
    if (drift)
        caption += driftText;
    return Finish(plot, panels, caption);
}

// Runs with fixed sub-steps, where the slope against the step length can be compared directly with
// a method's order. As in DrawStudyFigure, `orders` sets the methods' order and the fits, while
// `runs` feeds the caption and the choice of the fourth panel.
StudyFigure DrawConvergenceFigure(const std::vector<StudyRun>& runs,
                                  const std::vector<MethodOrders>& orders,
                                  const StudySetting& setting)
{
    QCustomPlot plot;
    QCPLayoutGrid& panels = StartFigure(plot);
    QCPMarginGroup* columns[] = {new QCPMarginGroup(&plot), new QCPMarginGroup(&plot)};
    const bool drift = std::any_of(runs.begin(), runs.end(), [](const StudyRun& run) {
        return run.invariantDrift.has_value();
    });
    const QString step = "step length dt / N";
    const QString error = "error at the last point";
    const Panel overStep = AddPanel(plot, panels, columns[0], 0, 0,
                                    "Error at the last point against the step length", step, error);
    const Panel alongOverStep =
        AddPanel(plot, panels, columns[1], 0, 1,
                 "Largest error along the whole flight against the step length", step,
                 "largest error along the flight");
    const Panel overWork =
        AddPanel(plot, panels, columns[0], 1, 0, "Error at the last point against the work",
                 "evaluations of the RHS", error);
    const Panel fourth =
        drift ? AddPanel(plot, panels, columns[1], 1, 1,
                         "Drift of the invariant I = Y³/3 − Y·cos Q against the step length", step,
                         "largest |I(t) − I(0)|")
              : AddPanel(plot, panels, columns[1], 1, 1, "Error at the last point against the time",
                         "CPU seconds, one thread", error);
    std::vector<std::string> methods;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const MethodOrders& method = orders[i];
        methods.push_back(method.method);
        const Look look = LookOf(method.method, i);
        const double order = TraitsOf(MethodOf(method.method)).order;
        // The order is positive against the step length: at order 4, halving the step divides the
        // error by 16. Against the work, two calls further on, the same order appears negated.
        AddFit(plot, overStep, method.method, look, method.errorOverStep, order);
        AddFit(plot, alongOverStep, method.method, look, method.errorAlongOverStep, order);
        AddFit(plot, overWork, method.method, look, method.errorOverRhsEvaluations, -order);
        if (drift)
            AddFit(plot, fourth, method.method, look, method.driftOverStep, order);
        else
            AddFit(plot, fourth, method.method, look, method.errorOverRunSeconds);
    }
    for (const Panel& panel : {overStep, alongOverStep, overWork})
        AddGuideEntry(plot, panel, "dashed: the slope\nof each method's order");
    // The time panel, which stands here without a drift, has no guides, so an entry for them would
    // explain nothing.
    if (drift)
        AddGuideEntry(plot, fourth, "dashed: the slope\nof each method's order");
    for (const Panel& panel : {overStep, alongOverStep, overWork, fourth})
        FitRanges(panel);

    // Zero stands for "no run seen yet", so the counts are taken to be above zero. The caption
    // gives twice the fewest as its second number, which suits counts that double: 1, 2, 4, 8
    // reads "N = 1, 2, … 8".
    std::int32_t fewest = 0;
    std::int32_t most = 0;
    for (const StudyRun& run : runs) {
        fewest = fewest == 0 ? run.fixedCount : std::min(fewest, run.fixedCount);
        most = std::max(most, run.fixedCount);
    }
    QString caption =
        ProblemText(setting.model) +
        QString(
            " Every method walks every interval with N = %1, %2, … %3 fixed sub-steps "
            "(Dormand–Prince N equal steps) of the step length dt / N, with no control. ")
            .arg(fewest)
            .arg(2 * fewest)
            .arg(most) +
        ErrorMeasure(runs, methods) + ".";
    caption += ReferenceText(setting);
    caption +=
        " Fits: left out are the runs at the arithmetic's floor, whose error lies within ten times "
        "the reference's own, and those outside the asymptotic range: of the others, the fit takes "
        "the runs from the finest step on towards coarser ones while the local slope between "
        "neighbours lies within 15% of the median of the three finest. The runs left out are drawn "
        "hollow, and each "
        "legend gives the runs fitted of the runs drawn; the fitted slope against the step length "
        "is the order the method shows, beside a dashed guide of its own order. Work: the "
        "evaluations of the right-hand sides (RHS).";
    caption += drift ? driftText +
                           " With a large step Euler's drift grows; the coarsest runs "
                           "show it."
                     : TimeText();
    return Finish(plot, panels, caption);
}

// Plots what each method found at every value of one swept input, joined by lines and without
// fits. The runs of a method must come in ascending order of that input, and sweep.values must not
// be empty, as its first and last entries are read.
StudyFigure DrawSweepFigure(const Sweep& sweep, const std::vector<StudyRun>& runs,
                            const std::vector<std::string>& methods, const ParamsFields& model)
{
    QCustomPlot plot;
    QCPLayoutGrid& panels = StartFigure(plot);
    QCPMarginGroup* columns[] = {new QCPMarginGroup(&plot), new QCPMarginGroup(&plot)};
    const QString name = QString::fromStdString(sweep.name);
    // Applies to the horizontal axes of all four panels. Vertically, amplitude and share are
    // linear, while step total and speed are logarithmic.
    const bool logX = sweep.logarithmic;
    const Panel amplitude = AddPanel(plot, panels, columns[0], 0, 0,
                                     "|Q| at its second minimum (Euler), loops included", name,
                                     "|Q| at the second minimum, radians", logX, false);
    const Panel share =
        AddPanel(plot, panels, columns[1], 0, 1, "First harmonic's share (Euler) against " + name,
                 name, "A1² / (A1² + ... + Af²)", logX, false);
    const Panel totals = AddPanel(plot, panels, columns[0], 1, 0, "Step total against " + name,
                                  name, "step total", logX, true);
    const Panel speeds =
        AddPanel(plot, panels, columns[1], 1, 1, "Smallest speed along the flight against " + name,
                 name, "smallest |Y|", logX, true);
    // A run near a stall: its speed fell below a fiftieth of the speed it started with.
    const auto nearStall = [&](const StudyRun& run) {
        // Where the initial speed is itself the swept input, each run has its own start; otherwise
        // the model's holds for all.
        const double start = TextValue(sweep.name == "yn" ? run.varied : model.yn);
        // From a start of 4 the limit is 0.08, so a slowest speed of 0.396 is not ringed. A run
        // without a slowest speed does not count. The caption states the same fiftieth in words
        // and has to change along with it.
        return run.minSpeed && *run.minSpeed < std::fabs(start) / 50;
    };
    int stalls = 0;
    int amplitudeStalls = 0;
    for (std::size_t index = 0; index < methods.size(); ++index) {
        const std::string& method = methods[index];
        const Look look = LookOf(method, index);
        // Parallel lists with one entry for each run of the method: a missing result is entered as
        // a gap, never skipped, or the later values would slide to the wrong x.
        QVector<double> values, amplitudes, shares, steps, slowest;
        QVector<double> stallValues, stallAmplitudes, stallShares, stallSteps, stallSlowest;
        int noPeriod = 0;
        for (const StudyRun& run : runs) {
            if (run.method != method)
                continue;
            values << TextValue(run.varied);
            amplitudes << OrGap(run.amplitude);
            shares << OrGap(run.share);
            steps << (run.Succeeded() ? static_cast<double>(*run.stepTotal) : qQNaN());
            // A slowest speed of exactly 0 becomes a gap, because this panel's vertical axis is
            // logarithmic.
            slowest << (run.Succeeded() && run.minSpeed && *run.minSpeed > 0 ? *run.minSpeed
                                                                             : qQNaN());
            // Counts completed runs without a period; a failed run is a gap too, but is not
            // counted here. The total in the note below covers all of the method's runs, failed
            // ones included.
            noPeriod += run.Succeeded() && !run.amplitude;
            if (run.Succeeded() && nearStall(run)) {
                // Copies the entries just appended, so this has to follow them. A gap is copied as
                // a gap and draws no ring in that panel.
                stallValues << values.back();
                stallAmplitudes << amplitudes.back();
                stallShares << shares.back();
                stallSteps << steps.back();
                stallSlowest << slowest.back();
            }
        }
        stalls += static_cast<int>(stallValues.size());
        // Methods that do not measure the oscillation are kept out of the two upper panels
        // altogether, legend included. Their stalls are not added to amplitudeStalls, so the upper
        // legends do not explain rings that are not there.
        if (TraitsOf(MethodOf(method)).measuresOscillation) {
            const QString note =
                noPeriod == 0 ? QString()
                              : QString(", no period at %1 of %2").arg(noPeriod).arg(values.size());
            AddSweepMethod(plot, amplitude, method, look, values, amplitudes, note);
            AddSweepMethod(plot, share, method, look, values, shares, note);
            AddStalls(plot, amplitude, stallValues, stallAmplitudes);
            AddStalls(plot, share, stallValues, stallShares);
            amplitudeStalls += static_cast<int>(stallValues.size());
        }
        AddSweepMethod(plot, totals, method, look, values, steps);
        AddSweepMethod(plot, speeds, method, look, values, slowest);
        AddStalls(plot, totals, stallValues, stallSteps);
        AddStalls(plot, speeds, stallValues, stallSlowest);
    }
    if (amplitudeStalls > 0)
        for (const Panel& panel : {amplitude, share})
            AddStallEntry(plot, panel);
    if (stalls > 0)
        for (const Panel& panel : {totals, speeds})
            AddStallEntry(plot, panel);
    // Every panel across all the values, drawn or not.
    QCPRange swept(TextValue(sweep.values.front()), TextValue(sweep.values.front()));
    // Grows from the first value over all the others, so the order of the values does not matter
    // here.
    for (const std::string& value : sweep.values)
        swept.expand(TextValue(value));
    for (const Panel& panel : {amplitude, share, totals, speeds}) {
        FitRanges(panel);
        // Must follow FitRanges, which sets the horizontal axis from the drawn data and would undo
        // it. All four panels then share one range, even where runs failed at an end of the sweep:
        // 0.01 to 1 becomes 0.005 to 2 on a logarithmic axis.
        SetRangeWithRoom(panel.X(), swept);
    }
    // The problem as the runs had it, the swept input standing for its values.
    ParamsFields problem = model;
    // Writes into the copy, so the model itself stays as it is. Sweeping a from 0.01 to 1 makes
    // the caption read "a = 0.01 … 1".
    SweptInput(problem, sweep.name) = sweep.values.front() + " … " + sweep.values.back();
    QString caption =
        ProblemText(problem) + QString(
                                   " Swept: %1 from %2 to %3 in %4 values (%5 "
                                   "spacing), every run at Emax %6.")
                                   .arg(name, QString::fromStdString(sweep.values.front()),
                                        QString::fromStdString(sweep.values.back()))
                                   .arg(sweep.values.size())
                                   .arg(logX ? "logarithmic" : "even")
                                   .arg(QString::fromStdString(model.Emax));
    caption +=
        " Amplitude: |Q| at the second minimum of Q, the end of the period measured; Q is not "
        "taken modulo 2π, so a glider that loops once more ends 2π (6.28 rad) higher. Euler's "
        "amplitude and share are drawn where it found a period.";
    // The rings are explained only where some run was near a stall, by the same count that adds
    // the entry to the lower legends.
    if (stalls > 0)
        caption +=
            " Ringed: runs whose speed fell below a fiftieth of the speed they started with, near "
            "a stall: the glider all but stops at the top of a loop, and whether it goes over "
            "turns on small differences, so Q may end a whole turn (2π) apart on either side. "
            "(The default run, a = 0.1, slows to a tenth, 0.396 against 4, and turns over "
            "surely.)";
    return Finish(plot, panels, caption);
}

}  // namespace phugoid
