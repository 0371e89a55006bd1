#include "ui/TLineSeries.h"

#include <cmath>
#include <vector>

namespace phugoid {

namespace {

// A linear axis' map from coordinates to pixels, worked out once per drawing.
class PixelMap {
public:
    explicit PixelMap(const QCPAxis& axis)
        : lower(axis.range().lower),
          origin(axis.coordToPixel(lower)),
          scale((axis.coordToPixel(axis.range().upper) - origin) / axis.range().size())
    {
    }
    double operator()(double coordinate) const { return origin + (coordinate - lower) * scale; }

private:
    double lower;
    double origin;
    double scale;
};

// The range of the x (keys) or y (values) of the points in a sign domain, and for values only
// of the points whose x lies in keyRange (all of them when keyRange is QCPRange()).
QCPRange ScanRange(std::span<const ChartPoint> points, bool keys, bool& foundRange,
                   QCP::SignDomain signDomain, const QCPRange& keyRange)
{
    const bool allKeys = keyRange.lower == 0 && keyRange.upper == 0;
    QCPRange range;
    foundRange = false;
    for (const ChartPoint& point : points) {
        const double coordinate = keys ? point.x : point.y;
        if ((signDomain == QCP::sdPositive && !(coordinate > 0)) ||
            (signDomain == QCP::sdNegative && !(coordinate < 0)) ||
            (!keys && !allKeys && !keyRange.contains(point.x)))
            continue;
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

TLineSeries::TLineSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, QColor colour)
    : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setPen(QPen(colour, 1));
    setBrush(Qt::NoBrush);
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

void TLineSeries::Append(double x, double y)
{
    points.Append(x, y);
    mParentPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TLineSeries::Clear()
{
    points.Clear();
    mParentPlot->replot(QCustomPlot::rpQueuedReplot);
}

double TLineSeries::selectTest(const QPointF&, bool, QVariant*) const { return -1; }

QCPRange TLineSeries::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const
{
    if (inSignDomain != QCP::sdBoth)
        return ScanRange(points.Points(), true, foundRange, inSignDomain, QCPRange());
    foundRange = !points.Empty();
    return foundRange ? QCPRange(points.Bounds().minX, points.Bounds().maxX) : QCPRange();
}

QCPRange TLineSeries::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                    const QCPRange& inKeyRange) const
{
    if (inSignDomain != QCP::sdBoth || inKeyRange != QCPRange())
        return ScanRange(points.Points(), false, foundRange, inSignDomain, inKeyRange);
    foundRange = !points.Empty();
    return foundRange ? QCPRange(points.Bounds().minY, points.Bounds().maxY) : QCPRange();
}

void TLineSeries::draw(QCPPainter* painter)
{
    const QCPAxis* keyAxis = mKeyAxis.data();
    const QCPAxis* valueAxis = mValueAxis.data();
    if (!keyAxis || !valueAxis || points.Size() < 2)
        return;
    const PixelMap keyPixel(*keyAxis);
    const PixelMap valuePixel(*valueAxis);
    const bool keyHorizontal = keyAxis->orientation() == Qt::Horizontal;
    const double pixelRatio = painter->device()->devicePixelRatioF();

    // A run of consecutive points on one device pixel keeps its first and its last point: the
    // line between them stays on that pixel, and the lines to its neighbours start and end
    // exactly where they did.
    std::vector<QPointF> vertices;
    QPointF runLast;
    bool runHasMore = false;
    double pixelX = 0;
    double pixelY = 0;
    for (const ChartPoint& point : points.Points()) {
        const double key = keyPixel(point.x);
        const double value = valuePixel(point.y);
        const QPointF vertex = keyHorizontal ? QPointF(key, value) : QPointF(value, key);
        const double x = std::floor(vertex.x() * pixelRatio);
        const double y = std::floor(vertex.y() * pixelRatio);
        if (!vertices.empty() && x == pixelX && y == pixelY) {
            runLast = vertex;
            runHasMore = true;
            continue;
        }
        if (runHasMore)
            vertices.push_back(runLast);
        runHasMore = false;
        vertices.push_back(vertex);
        pixelX = x;
        pixelY = y;
    }
    if (runHasMore)
        vertices.push_back(runLast);

    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    applyDefaultAntialiasingHint(painter);
    painter->drawPolyline(vertices.data(), static_cast<int>(vertices.size()));
}

void TLineSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}

}  // namespace phugoid
