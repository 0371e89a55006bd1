#include "study/StudyFigure.h"

#include <cmath>
#include <qcustomplot.h>

#include "charts/PlotImage.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

constexpr int width = 1500;
constexpr int height = 540;

const QFont titleFont("Liberation Sans", 11, QFont::Bold);
const QFont textFont("Liberation Sans", 9);

QColor MethodColour(const std::string& method)
{
    return QColor(method == "euler" ? eulerFigureColour : rungeKuttaFigureColour);
}

QString MethodName(const std::string& method)
{
    return method == "euler" ? "Euler" : "Runge-Kutta 4";
}

QString SlopeText(const Slope& slope)
{
    if (!slope.value)
        return "no slope";
    return QString::fromStdString("slope " +
                                  RoundedText(*slope.value, std::chars_format::fixed, 2));
}

// A panel: its title, a log–log plotting area and, below it, its legend, in one column of the
// figure's layout.
struct Panel {
    QCPAxisRect* area;
    QCPLegend* legend;

    QCPAxis* X() const { return area->axis(QCPAxis::atBottom); }
    QCPAxis* Y() const { return area->axis(QCPAxis::atLeft); }
};

// An axis in powers of ten.
void MakeLogarithmic(QCPAxis* axis)
{
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    axis->setNumberFormat("eb");
    axis->setNumberPrecision(0);
}

// A panel with logarithmic axes where asked.
Panel AddPanel(QCustomPlot& plot, QCPMarginGroup* margins, int column, const QString& title,
               const QString& xLabel, const QString& yLabel, bool logX = true, bool logY = true)
{
    plot.plotLayout()->addElement(0, column, new QCPTextElement(&plot, title, titleFont));
    auto* area = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(1, column, area);
    area->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    if (logX)
        MakeLogarithmic(area->axis(QCPAxis::atBottom));
    if (logY)
        MakeLogarithmic(area->axis(QCPAxis::atLeft));
    for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
        axis->setTickLabelFont(textFont);
        axis->setLabelFont(textFont);
        axis->grid()->setPen(QPen(QColor(210, 210, 210), 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
    }
    area->axis(QCPAxis::atBottom)->setLabel(xLabel);
    area->axis(QCPAxis::atLeft)->setLabel(yLabel);
    auto* legend = new QCPLegend;
    plot.plotLayout()->addElement(2, column, legend);
    legend->setLayer("legend");
    legend->setFont(textFont);
    legend->setBorderPen(Qt::NoPen);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(2);
    return {area, legend};
}

QCPGraph* AddGraph(QCustomPlot& plot, const Panel& panel, const QString& name)
{
    QCPGraph* graph = plot.addGraph(panel.X(), panel.Y());
    graph->setName(name);
    graph->removeFromLegend();
    graph->addToLegend(panel.legend);
    return graph;
}

// A method's runs as marks of their own shape, and the fitted line through the runs it was fitted
// to, in the legend with its slope.
void AddMethod(QCustomPlot& plot, const Panel& panel, const std::string& method,
               const QVector<double>& x, const QVector<double>& y, const Slope& slope)
{
    const QColor colour = MethodColour(method);
    QCPGraph* marks = AddGraph(plot, panel, MethodName(method) + ", " + SlopeText(slope));
    marks->setData(x, y);
    marks->setLineStyle(QCPGraph::lsNone);
    marks->setPen(QPen(colour, 2));
    marks->setScatterStyle(
        QCPScatterStyle(method == "euler" ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssSquare,
                        QPen(Qt::black, 1), colour, 8));
    if (!slope.value)
        return;
    // The fitted line, taking its place in the legend through the marks' entry.
    QCPGraph* line = plot.addGraph(panel.X(), panel.Y());
    line->removeFromLegend();
    const auto at = [&](double logX) {
        return std::pow(10.0, slope.intercept + *slope.value * logX);
    };
    line->setData({std::pow(10.0, slope.fromX), std::pow(10.0, slope.toX)},
                  {at(slope.fromX), at(slope.toX)});
    line->setPen(QPen(colour, 2));
}

// A dashed guide of the given slope from the panel's top left corner across it.
void AddGuide(QCustomPlot& plot, const Panel& panel, double slope, Qt::PenStyle style)
{
    QCPGraph* guide =
        AddGraph(plot, panel, QString("guide, slope %1").arg(static_cast<int>(slope)));
    const QCPRange x = panel.X()->range();
    const QCPRange y = panel.Y()->range();
    const double top = y.upper / 2;
    guide->setData({x.lower, x.upper}, {top, top * std::pow(x.upper / x.lower, slope)});
    guide->setPen(QPen(QColor(90, 90, 90), 1.5, style));
}

// A range with room around it: half and twice its ends on a logarithmic axis, a twentieth of its
// span on a linear one.
void SetRangeWithRoom(QCPAxis* axis, const QCPRange& range)
{
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        axis->setRange(range.lower / 2, range.upper * 2);
    } else {
        const double room = range.size() > 0 ? range.size() / 20 : 0.5;
        axis->setRange(range.lower - room, range.upper + room);
    }
}

// The points with room around them.
void FitRanges(const Panel& panel)
{
    for (QCPAxis* axis : {panel.X(), panel.Y()}) {
        axis->rescale();
        SetRangeWithRoom(axis, axis->range());
    }
}

// A method's runs along the sweep: marks joined by a line, broken where a run gave no value.
void AddSweepMethod(QCustomPlot& plot, const Panel& panel, const std::string& method,
                    const QVector<double>& x, const QVector<double>& y, const QString& note = {})
{
    const QColor colour = MethodColour(method);
    QCPGraph* graph = AddGraph(plot, panel, MethodName(method) + note);
    graph->setData(x, y, true);
    graph->setPen(QPen(colour, 2));
    graph->setScatterStyle(
        QCPScatterStyle(method == "euler" ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssSquare,
                        QPen(Qt::black, 1), colour, 7));
}

// A value, or where there is none a gap in the line.
double OrGap(const std::optional<double>& value) { return value.value_or(qQNaN()); }

// A figure's page: white, its tick labels with a point in every locale, its panels in columns.
void StartFigure(QCustomPlot& plot)
{
    plot.setLocale(QLocale::c());
    plot.setBackground(Qt::white);
    plot.plotLayout()->clear();
}

StudyFigure Finish(QCustomPlot& plot)
{
    plot.plotLayout()->setRowStretchFactors({0.01, 1, 0.01});
    plot.resize(width, height);
    plot.replot();
    return {PngOf(plot, width, height), PdfOf(plot, width, height)};
}

}  // namespace

StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes)
{
    QCustomPlot plot;
    StartFigure(plot);
    auto* margins = new QCPMarginGroup(&plot);
    const Panel totals =
        AddPanel(plot, margins, 0, "Step total against Emax", "Emax", "step total");
    const Panel work = AddPanel(plot, margins, 1, "Error at the last point against the work",
                                "evaluations of the right-hand sides", "larger error in Y or Q");
    const Panel time = AddPanel(plot, margins, 2, "Error at the last point against the time",
                                "CPU seconds of the run", "larger error in Y or Q");
    for (const MethodSlopes& method : slopes) {
        QVector<double> emax, steps, evaluations, errorsOverWork, seconds, errorsOverTime;
        for (const StudyRun& run : runs) {
            if (run.method != method.method || !run.Succeeded())
                continue;
            emax << TextValue(run.emax);
            steps << static_cast<double>(*run.stepTotal);
            const std::optional<double> error = LargerError(run);
            if (!error || *error <= 0)
                continue;
            if (run.rhsEvaluations) {
                evaluations << static_cast<double>(*run.rhsEvaluations);
                errorsOverWork << *error;
            }
            if (run.runSeconds && *run.runSeconds > 0) {
                seconds << *run.runSeconds;
                errorsOverTime << *error;
            }
        }
        AddMethod(plot, totals, method.method, emax, steps, method.stepTotalOverEmax);
        AddMethod(plot, work, method.method, evaluations, errorsOverWork,
                  method.errorOverRhsEvaluations);
        AddMethod(plot, time, method.method, seconds, errorsOverTime, method.errorOverRunSeconds);
    }
    for (const Panel& panel : {totals, work, time})
        FitRanges(panel);
    AddGuide(plot, work, -1, Qt::DashLine);
    AddGuide(plot, work, -4, Qt::DashDotLine);
    return Finish(plot);
}

StudyFigure DrawSweepFigure(const Sweep& sweep, const std::vector<StudyRun>& runs,
                            const std::vector<std::string>& methods)
{
    QCustomPlot plot;
    StartFigure(plot);
    auto* margins = new QCPMarginGroup(&plot);
    const QString name = QString::fromStdString(sweep.name);
    const bool logX = sweep.logarithmic;
    const Panel amplitude =
        AddPanel(plot, margins, 0, "Amplitude of Q's oscillation (Euler) against " + name, name,
                 "|Q| at the second minimum", logX, false);
    const Panel share = AddPanel(plot, margins, 1, "First harmonic's share (Euler) against " + name,
                                 name, "A1² / (A1² + ... + Af²)", logX, false);
    const Panel totals =
        AddPanel(plot, margins, 2, "Step total against " + name, name, "step total", logX, true);
    for (const std::string& method : methods) {
        QVector<double> values, amplitudes, shares, steps;
        int noPeriod = 0;
        for (const StudyRun& run : runs) {
            if (run.method != method)
                continue;
            values << TextValue(run.varied);
            amplitudes << OrGap(run.amplitude);
            shares << OrGap(run.share);
            steps << (run.Succeeded() ? static_cast<double>(*run.stepTotal) : qQNaN());
            noPeriod += run.Succeeded() && !run.amplitude;
        }
        if (method == "euler") {
            const QString note = noPeriod == 0
                                     ? QString()
                                     : QString(", no period found at %1 of %2 values, not drawn")
                                           .arg(noPeriod)
                                           .arg(values.size());
            AddSweepMethod(plot, amplitude, method, values, amplitudes, note);
            AddSweepMethod(plot, share, method, values, shares, note);
        }
        AddSweepMethod(plot, totals, method, values, steps);
    }
    // Every panel across all the values, drawn or not.
    QCPRange swept(TextValue(sweep.values.front()), TextValue(sweep.values.front()));
    for (const std::string& value : sweep.values)
        swept.expand(TextValue(value));
    for (const Panel& panel : {amplitude, share, totals}) {
        FitRanges(panel);
        SetRangeWithRoom(panel.X(), swept);
    }
    return Finish(plot);
}

}  // namespace phugoid
