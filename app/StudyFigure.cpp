/*
 * Draws a study as two logarithmic panels side by side and returns the one plot as PNG and as PDF.
 * Panel builds an empty area with its own legend, and AddCurve then finds that legend by its
 * position in the area. DrawStudyFigure adds one curve per entry of `slopes` to each panel, from
 * the successful runs of that method, and fits the axes last. The slopes are not computed here;
 * they only appear in the legend texts.
 */
#include "app/StudyFigure.h"

#include <qcustomplot.h>

#include "charts/PlotImage.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

const QColor windowColour(255, 128, 0);
const QColor desktopBlue(58, 110, 165);

// Any method but "euler" is drawn in yellow, and MethodName labels it as Runge-Kutta 4, so a third
// method needs a case in both.
QColor MethodColour(const std::string& method)
{
    return method == "euler" ? QColor(255, 0, 0) : QColor(255, 255, 0);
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

// A panel: a log–log plotting area with its title, axis labels and legend.
QCPAxisRect* Panel(QCustomPlot& plot, int column, const QString& title, const QString& xLabel,
                   const QString& yLabel)
{
    // The elements made with new here pass to the layouts they are added to, which delete them
    // with the plot.
    auto* heading = new QCPTextElement(&plot, title, QFont("Liberation Sans", 11, QFont::Bold));
    plot.plotLayout()->addElement(0, column, heading);
    auto* area = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(1, column, area);
    area->setBackground(desktopBlue);
    for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
        // The scale type alone only changes how values map to pixels; the logarithmic ticker is
        // what places the ticks at powers of ten. The format "eb" with precision 0 writes them as
        // powers instead of as 1e-05.
        axis->setScaleType(QCPAxis::stLogarithmic);
        axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
        axis->setNumberFormat("eb");
        axis->setNumberPrecision(0);
        axis->grid()->setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    }
    area->axis(QCPAxis::atBottom)->setLabel(xLabel);
    area->axis(QCPAxis::atLeft)->setLabel(yLabel);
    auto* legend = new QCPLegend;
    // Must stay the first element of this inset layout, since AddCurve fetches the legend as
    // element 0.
    area->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    legend->setLayer("legend");
    legend->setBrush(QColor(255, 255, 255, 230));
    return area;
}

void AddCurve(QCustomPlot& plot, QCPAxisRect* area, const std::string& method,
              const QVector<double>& x, const QVector<double>& y, const Slope& slope)
{
    QCPGraph* graph =
        plot.addGraph(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    graph->setData(x, y);
    graph->setPen(QPen(MethodColour(method), 2));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, MethodColour(method),
                                           MethodColour(method), 7));
    graph->setName(MethodName(method) + ", " + SlopeText(slope));
    graph->removeFromLegend();
    // Each panel has a legend of its own, so the graph is entered in that of its area and not in
    // one for the whole plot.
    graph->addToLegend(qobject_cast<QCPLegend*>(area->insetLayout()->elementAt(0)));
}

}  // namespace

StudyFigure DrawStudyFigure(const std::vector<StudyRun>& runs,
                            const std::vector<MethodSlopes>& slopes)
{
    QCustomPlot plot;
    // Tick labels in powers of ten with a point, the same figure in every locale.
    plot.setLocale(QLocale::c());
    plot.setBackground(windowColour);
    // Removes the default axis area, so that the panels can use rows 0 and 1 of the grid. The
    // plot's default axes are gone after this.
    plot.plotLayout()->clear();
    QCPAxisRect* totals = Panel(plot, 0, "Step total against Emax", "Emax", "step total");
    QCPAxisRect* precision = Panel(plot, 1, "Error at the last point against step total",
                                   "step total", "larger error in Y or Q");
    for (const MethodSlopes& method : slopes) {
        QVector<double> emax, steps, work, errors;
        for (const StudyRun& run : runs) {
            if (run.method != method.method || !run.Succeeded())
                continue;
            emax << EmaxValue(run.emax);
            steps << static_cast<double>(*run.stepTotal);
            // A run without an error, or with an error of zero, which a logarithmic axis cannot
            // show, is missing from the right panel only. `work` and `errors` grow together, so
            // their points still match.
            if (const std::optional<double> error = LargerError(run); error && *error > 0) {
                work << static_cast<double>(*run.stepTotal);
                errors << *error;
            }
        }
        AddCurve(plot, totals, method.method, emax, steps, method.stepTotalOverEmax);
        AddCurve(plot, precision, method.method, work, errors, method.errorOverStepTotal);
    }
    // The points with room around them: half and twice the extremes, on the logarithmic axes.
    for (QCPAxisRect* area : {totals, precision})
        for (QCPAxis* axis : {area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft)}) {
            // Fits the axis to the curves already on it, so it has to follow every AddCurve. The
            // widening is by a factor because equal factors are equal distances here: 1e-6 to 1e-3
            // becomes 5e-7 to 2e-3.
            axis->rescale();
            axis->setRange(axis->range().lower / 2, axis->range().upper * 2);
        }
    constexpr int width = 1100;
    constexpr int height = 480;
    plot.resize(width, height);
    plot.replot();
    return {PngOf(plot, width, height), PdfOf(plot, width, height)};
}

}  // namespace phugoid
