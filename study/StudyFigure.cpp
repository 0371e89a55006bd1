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

Panel AddPanel(QCustomPlot& plot, QCPMarginGroup* margins, int column, const QString& title,
               const QString& xLabel, const QString& yLabel)
{
    plot.plotLayout()->addElement(0, column, new QCPTextElement(&plot, title, titleFont));
    auto* area = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(1, column, area);
    area->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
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

// The points with room around them: half and twice the extremes, on the logarithmic axes.
void FitRanges(const Panel& panel)
{
    for (QCPAxis* axis : {panel.X(), panel.Y()}) {
        axis->rescale();
        axis->setRange(axis->range().lower / 2, axis->range().upper * 2);
    }
}

}  // namespace

StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes)
{
    QCustomPlot plot;
    // Tick labels in powers of ten with a point, the same figure in every locale.
    plot.setLocale(QLocale::c());
    plot.setBackground(Qt::white);
    plot.plotLayout()->clear();
    auto* margins = new QCPMarginGroup(&plot);
    const Panel totals =
        AddPanel(plot, margins, 0, "Step total against Emax", "Emax", "step total");
    const Panel work = AddPanel(plot, margins, 1, "Error at the last point against the work",
                                "evaluations of the right-hand sides", "larger error in Y or Q");
    const Panel time = AddPanel(plot, margins, 2, "Error at the last point against the time",
                                "CPU seconds of the run", "larger error in Y or Q");
    plot.plotLayout()->setRowStretchFactors({0.01, 1, 0.01});
    for (const MethodSlopes& method : slopes) {
        QVector<double> emax, steps, evaluations, errorsOverWork, seconds, errorsOverTime;
        for (const StudyRun& run : runs) {
            if (run.method != method.method || !run.Succeeded())
                continue;
            emax << EmaxValue(run.emax);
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
    plot.resize(width, height);
    plot.replot();
    return {PngOf(plot, width, height), PdfOf(plot, width, height)};
}

}  // namespace phugoid
