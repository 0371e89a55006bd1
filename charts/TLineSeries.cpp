/*
 * Turns a stored point list into pixels and into axis ranges for QCustomPlot. A change of the
 * points goes to the chart as a report, and the chart's later redraw calls back into the drawing
 * code. There the two axes are reduced to linear maps, PolylinesOf picks the vertices for the
 * visible area, and each resulting line is stroked separately. Range queries are answered from the
 * bounds kept with the points, and fall back to a full scan when restricted by sign or by x.
 */
#include "charts/TLineSeries.h"

#include <vector>

#include "charts/SeriesPolyline.h"
#include "charts/TChart.h"

namespace phugoid {

namespace {

// Gives the lower coordinate, its pixel and the pixels per unit: a range of 0 to 10 drawn from
// pixel 100 to 600 gives 0, 100 and 50. Where pixels fall as coordinates rise, as on an upright y
// axis, the factor is negative.
AxisMap MapOf(const QCPAxis& axis)
{
    const double lower = axis.range().lower;
    const double origin = axis.coordToPixel(lower);
    return {lower, origin, (axis.coordToPixel(axis.range().upper) - origin) / axis.range().size()};
}

// The range of the x (keys) or y (values) of the points in a sign domain, and for values only
// of the points whose x lies in keyRange (all of them when keyRange is QCPRange()). Scans every
// point: the charts' linear axes never ask for it.
QCPRange ScanRange(const SeriesPoints& points, bool keys, bool& foundRange,
                   QCP::SignDomain signDomain, const QCPRange& keyRange)
{
    const bool allKeys = keyRange.lower == 0 && keyRange.upper == 0;
    QCPRange range;
    foundRange = false;
    for (std::size_t i = 0; i < points.Size(); ++i) {
        const ChartPoint& point = points[i];
        const double coordinate = keys ? point.x : point.y;
        if ((signDomain == QCP::sdPositive && !(coordinate > 0)) ||
            (signDomain == QCP::sdNegative && !(coordinate < 0)) ||
            (!keys && !allKeys && !keyRange.contains(point.x)))
            continue;
        // The first match replaces the default range of 0 to 0; expanding that instead would pull
        // 0 into the result, so 5 and 7 would give 0 to 7.
        if (!foundRange) {
            range = QCPRange(coordinate, coordinate);
            foundRange = true;
        } else {
            range.expand(coordinate);
        }
    }
    return range;
}

}  // namespace

TLineSeries::TLineSeries(TChart& chart, QColor colour)
    : QCPAbstractPlottable(chart.xAxis, chart.yAxis), chart(chart)
{
    setPen(QPen(colour, 1));
    setBrush(Qt::NoBrush);
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

void TLineSeries::Clear()
{
    points.Clear();
    ReportChange();
}

void TLineSeries::ReportChange()
{
    // Set before the chart is told, so that further appends skip the report until ChangeTaken
    // resets it.
    changeReported = true;
    chart.PointsChanged();
}

// A negative distance tells QCustomPlot that the click missed.
double TLineSeries::selectTest(const QPointF&, bool, QVariant*) const { return -1; }

QCPRange TLineSeries::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    if (inSignDomain != QCP::sdBoth)
        return ScanRange(points, true, foundRange, inSignDomain, QCPRange());
    foundRange = !points.Empty();
    return foundRange ? QCPRange(points.Bounds().minX, points.Bounds().maxX) : QCPRange();
}

QCPRange TLineSeries::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                    const QCPRange& inKeyRange) const
{
    if (inSignDomain != QCP::sdBoth || inKeyRange != QCPRange())
        return ScanRange(points, false, foundRange, inSignDomain, inKeyRange);
    foundRange = !points.Empty();
    return foundRange ? QCPRange(points.Bounds().minY, points.Bounds().maxY) : QCPRange();
}

void TLineSeries::draw(QCPPainter* painter)
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    const QCPAxis* valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || points.Size() < 2)
        return;
    const QRect area = clipRect();
    const SeriesView view{MapOf(*keyAxis),
                          MapOf(*valueAxis),
                          static_cast<double>(area.left()),
                          static_cast<double>(area.top()),
                          static_cast<double>(area.right() + 1),
                          static_cast<double>(area.bottom() + 1),
                          painter->device()->devicePixelRatioF()};
    const Polylines lines = PolylinesOf(points, view);

    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);
    std::vector<QPointF> vertices;
    vertices.reserve(lines.vertices.size());
    for (const ChartPoint& vertex : lines.vertices)
        vertices.emplace_back(vertex.x, vertex.y);
    for (std::size_t line = 0; line < lines.starts.size(); ++line) {
        const std::size_t begin = lines.starts[line];
        // A line ends where the next starts, the last at the end of the vertices: starts 0 and 3
        // with 8 vertices give lines of 3 and 5.
        const std::size_t end =
            line + 1 < lines.starts.size() ? lines.starts[line + 1] : vertices.size();
        painter->drawPolyline(vertices.data() + begin, static_cast<int>(end - begin));
    }
}

void TLineSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

}  // namespace phugoid
