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

QColor MethodColour(const std::string& method) { return QColor(FigureColour(MethodOf(method))); }

QString MethodName(const std::string& method)
{
    return QString::fromUtf8(TraitsOf(MethodOf(method)).title);
}

QCPScatterStyle::ScatterShape MethodShape(const std::string& method)
{
    switch (MethodOf(method)) {
    case Method::Euler: return QCPScatterStyle::ssCircle;
    case Method::Heun: return QCPScatterStyle::ssTriangleInverted;
    case Method::RungeKutta: return QCPScatterStyle::ssSquare;
    case Method::DormandPrince: return QCPScatterStyle::ssDiamond;
    }
    return QCPScatterStyle::ssCircle;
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

// A panel at (row, column) of the figure's two by two, with logarithmic axes where asked: its
// title, its plotting area and its legend, one above the other.
Panel AddPanel(QCustomPlot& plot, QCPLayoutGrid& panels, QCPMarginGroup* margins, int row,
               int column, const QString& title, const QString& xLabel, const QString& yLabel,
               bool logX = true, bool logY = true)
{
    panels.addElement(3 * row, column, new QCPTextElement(&plot, title, titleFont));
    auto* area = new QCPAxisRect(&plot);
    panels.addElement(3 * row + 1, column, area);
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
    panels.addElement(3 * row + 2, column, legend);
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
    marks->setScatterStyle(QCPScatterStyle(MethodShape(method), QPen(Qt::black, 1), colour, 8));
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
    graph->setScatterStyle(QCPScatterStyle(MethodShape(method), QPen(Qt::black, 1), colour, 7));
}

// A method's runs near a stall, marked again with a triangle of their own, once in the legend.
void AddStalls(QCustomPlot& plot, const Panel& panel, const std::string& method,
               const QVector<double>& x, const QVector<double>& y)
{
    if (x.isEmpty())
        return;
    QCPGraph* graph = AddGraph(plot, panel, MethodName(method) + ", near a stall");
    graph->setData(x, y, true);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangle, QPen(Qt::black, 1.5),
                                           MethodColour(method), 11));
}

// A value, or where there is none a gap in the line.
double OrGap(const std::optional<double>& value) { return value.value_or(qQNaN()); }

// A figure's page: white, its tick labels with a point in every locale, the grid of its panels
// above its caption.
QCPLayoutGrid& StartFigure(QCustomPlot& plot)
{
    plot.setLocale(QLocale::c());
    plot.setBackground(Qt::white);
    plot.plotLayout()->clear();
    auto* panels = new QCPLayoutGrid;
    plot.plotLayout()->addElement(0, 0, panels);
    return *panels;
}

// The caption's text in lines of at most 150 characters, broken between words.
QString Wrapped(const QString& text)
{
    QString wrapped;
    int line = 0;
    for (const QString& word : text.split(' ')) {
        if (line > 0 && line + 1 + word.size() > 150) {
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
    return QString(
               "dY/dt = −sin Q − a·Y², dQ/dt = (Y² − cos Q) / Y with a = %1, Y(0) = %2, "
               "Q(0) = %3, up to Tmax = %4 in intervals of dt = %5.")
        .arg(QString::fromStdString(model.a), QString::fromStdString(model.yn),
             QString::fromStdString(model.qn), QString::fromStdString(model.Tmax),
             QString::fromStdString(model.dt));
}

StudyFigure Finish(QCustomPlot& plot, QCPLayoutGrid& panels, const QString& caption)
{
    QList<double> stretch;
    for (int row = 0; row < panels.rowCount(); ++row)
        stretch << (row % 3 == 1 ? 1 : 0.01);
    panels.setRowStretchFactors(stretch);
    auto* text = new QCPTextElement(&plot, Wrapped(caption), textFont);
    text->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    plot.plotLayout()->addElement(1, 0, text);
    plot.plotLayout()->setRowStretchFactors({1, 0.01});
    plot.resize(width, height);
    plot.replot();
    return {PngOf(plot, width, height, pngScale), PdfOf(plot, width, height)};
}

}  // namespace

StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes, const StudySetting& setting)
{
    QCustomPlot plot;
    QCPLayoutGrid& panels = StartFigure(plot);
    QCPMarginGroup* columns[] = {new QCPMarginGroup(&plot), new QCPMarginGroup(&plot)};
    const bool drift = std::any_of(runs.begin(), runs.end(), [](const StudyRun& run) {
        return run.invariantDrift.has_value();
    });
    const QString work = "evaluations of the right-hand sides";
    const QString error = "larger error in Y or Q";
    const Panel totals =
        AddPanel(plot, panels, columns[0], 0, 0, "Step total against Emax", "Emax", "step total");
    const Panel overWork = AddPanel(plot, panels, columns[1], 0, 1,
                                    "Error at the last point against the work", work, error);
    const Panel overTime =
        AddPanel(plot, panels, columns[0], 1, 0, "Error at the last point against the time",
                 "CPU seconds of the run", error);
    const Panel fourth =
        drift ? AddPanel(plot, panels, columns[1], 1, 1,
                         "Drift of the invariant I = Y³/3 − Y·cos Q against the work", work,
                         "largest |I(t) − I(0)|")
              : AddPanel(plot, panels, columns[1], 1, 1,
                         "Largest error along the whole flight against the work", work,
                         "largest error in Y or Q");
    for (const MethodSlopes& method : slopes) {
        QVector<double> emax, steps, evaluations, errorsOverWork, seconds, errorsOverTime;
        QVector<double> fourthWork, fourthValues;
        for (const StudyRun& run : runs) {
            if (run.method != method.method || !run.Succeeded())
                continue;
            emax << TextValue(run.emax);
            steps << static_cast<double>(*run.stepTotal);
            const std::optional<double> along = drift ? run.invariantDrift : run.errorAlong;
            if (run.rhsEvaluations && along && *along > 0) {
                fourthWork << static_cast<double>(*run.rhsEvaluations);
                fourthValues << *along;
            }
            const std::optional<double> largest = LargerError(run);
            if (!largest || *largest <= 0)
                continue;
            if (run.rhsEvaluations) {
                evaluations << static_cast<double>(*run.rhsEvaluations);
                errorsOverWork << *largest;
            }
            if (run.runSeconds && *run.runSeconds > 0) {
                seconds << *run.runSeconds;
                errorsOverTime << *largest;
            }
        }
        AddMethod(plot, totals, method.method, emax, steps, method.stepTotalOverEmax);
        AddMethod(plot, overWork, method.method, evaluations, errorsOverWork,
                  method.errorOverRhsEvaluations);
        AddMethod(plot, overTime, method.method, seconds, errorsOverTime,
                  method.errorOverRunSeconds);
        AddMethod(plot, fourth, method.method, fourthWork, fourthValues,
                  drift ? method.driftOverRhsEvaluations : method.errorAlongOverRhsEvaluations);
    }
    for (const Panel& panel : {totals, overWork, overTime, fourth})
        FitRanges(panel);
    AddGuide(plot, overWork, -1, Qt::DashLine);
    AddGuide(plot, overWork, -4, Qt::DashDotLine);

    QString caption = ProblemText(setting.model) + " Error: the larger of |ΔY| and |ΔQ|";
    if (setting.reference) {
        const std::optional<double>& own = setting.referenceError;
        caption +=
            QString(
                " at the last point (t = %1) against the reference, Runge–Kutta at "
                "Emax %2, %3")
                .arg(QString::fromStdString(ShortestText(*setting.reference->lastTime)),
                     QString::fromStdString(setting.reference->emax),
                     !own        ? QString("whose own error is unknown (no looser candidate "
                                                  "completed).")
                     : *own == 0 ? QString("which the next looser candidate matches to the last "
                                           "bit of a double.")
                                 : QString("whose own error is about %1 (its difference from the "
                                           "next looser candidate); runs whose error lies within "
                                           "ten times that are left out of the fits.")
                                       .arg(QString::fromStdString(
                                           RoundedText(*own, std::chars_format::general, 2))));
    } else {
        caption += " against a reference, of which none completed: no errors are drawn.";
    }
    caption += QString(
                   " Work: the evaluations of the right-hand sides. Time: the least CPU time "
                   "of at least %1 repetitions of each run, and of as many more as take %2 s, "
                   "on one thread.")
                   .arg(timedRepetitions)
                   .arg(timedSeconds);
    if (drift)
        caption +=
            " Drift: the largest |I(t) − I(0)| over the interval ends, which the model "
            "keeps at 0 where a = 0.";
    return Finish(plot, panels, caption);
}

StudyFigure DrawSweepFigure(const Sweep& sweep, const std::vector<StudyRun>& runs,
                            const std::vector<std::string>& methods, const ParamsFields& model)
{
    QCustomPlot plot;
    QCPLayoutGrid& panels = StartFigure(plot);
    QCPMarginGroup* columns[] = {new QCPMarginGroup(&plot), new QCPMarginGroup(&plot)};
    const QString name = QString::fromStdString(sweep.name);
    const bool logX = sweep.logarithmic;
    const Panel amplitude = AddPanel(plot, panels, columns[0], 0, 0,
                                     "Amplitude of Q's oscillation (Euler) against " + name, name,
                                     "|Q| at the second minimum", logX, false);
    const Panel share =
        AddPanel(plot, panels, columns[1], 0, 1, "First harmonic's share (Euler) against " + name,
                 name, "A1² / (A1² + ... + Af²)", logX, false);
    const Panel totals = AddPanel(plot, panels, columns[0], 1, 0, "Step total against " + name,
                                  name, "step total", logX, true);
    const Panel speeds =
        AddPanel(plot, panels, columns[1], 1, 1, "Smallest speed along the flight against " + name,
                 name, "smallest |Y|", logX, true);
    // A run near a stall: its speed fell below a tenth of the speed it started with.
    const auto nearStall = [&](const StudyRun& run) {
        const double start = TextValue(sweep.name == "yn" ? run.varied : model.yn);
        return run.minSpeed && *run.minSpeed < std::fabs(start) / 10;
    };
    int stalls = 0;
    for (const std::string& method : methods) {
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
            slowest << (run.Succeeded() && run.minSpeed && *run.minSpeed > 0 ? *run.minSpeed
                                                                             : qQNaN());
            noPeriod += run.Succeeded() && !run.amplitude;
            if (run.Succeeded() && nearStall(run)) {
                stallValues << values.back();
                stallAmplitudes << amplitudes.back();
                stallShares << shares.back();
                stallSteps << steps.back();
                stallSlowest << slowest.back();
            }
        }
        stalls += static_cast<int>(stallValues.size());
        if (TraitsOf(MethodOf(method)).measuresOscillation) {
            const QString note =
                noPeriod == 0 ? QString()
                              : QString(", no period at %1 of %2").arg(noPeriod).arg(values.size());
            AddSweepMethod(plot, amplitude, method, values, amplitudes, note);
            AddSweepMethod(plot, share, method, values, shares, note);
            AddStalls(plot, amplitude, method, stallValues, stallAmplitudes);
            AddStalls(plot, share, method, stallValues, stallShares);
        }
        AddSweepMethod(plot, totals, method, values, steps);
        AddSweepMethod(plot, speeds, method, values, slowest);
        AddStalls(plot, totals, method, stallValues, stallSteps);
        AddStalls(plot, speeds, method, stallValues, stallSlowest);
    }
    // Every panel across all the values, drawn or not.
    QCPRange swept(TextValue(sweep.values.front()), TextValue(sweep.values.front()));
    for (const std::string& value : sweep.values)
        swept.expand(TextValue(value));
    for (const Panel& panel : {amplitude, share, totals, speeds}) {
        FitRanges(panel);
        SetRangeWithRoom(panel.X(), swept);
    }
    // The problem as the runs had it, the swept input standing for its values.
    ParamsFields problem = model;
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
    caption += " Euler's amplitude and share are drawn where it found a period.";
    if (stalls > 0)
        caption +=
            " Triangles: runs whose speed fell below a tenth of the speed they started with, "
            "near a stall, where the flight may change its course: Q may end a whole turn "
            "(2π) apart on either side.";
    return Finish(plot, panels, caption);
}

}  // namespace phugoid
