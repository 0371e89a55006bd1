// A line series of a chart: its points (SeriesPoints) joined by a line in the series' colour, in
// the order of the point list, with no markers. Appending stores the point and asks the chart to
// redraw when the event loop next runs; it never draws.
//
// Drawing walks the points' level of detail (SeriesPolyline), so that a series of millions of
// points draws as polylines of about its length in pixels and looks the same as the line through
// every point. The chart's key axis is horizontal and both axes are linear.
#pragma once

#include <qcustomplot.h>

#include "charts/SeriesPoints.h"

namespace phugoid {

class TChart;

class TLineSeries : public QCPAbstractPlottable {
    Q_OBJECT

public:
    // A series of the chart's x and y axes.
    TLineSeries(TChart& chart, QColor colour);

    const SeriesPoints& Points() const { return points; }
    void SetOrder(ValueOrder order) { points.SetOrder(order); }
    // The points appended from now on make a line of their own, not joined to those before.
    void StartPart() { points.StartPart(); }
    void Append(double x, double y)
    {
        points.Append(x, y);
        if (!changeReported)
            ReportChange();
    }
    void Clear();
    // The chart has taken note of the points so far.
    void ChangeTaken() { changeReported = false; }

    // The series takes no part in the chart's selection.
    double selectTest(const QPointF& position, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    // Tells the chart that the points changed, once until it has taken note.
    void ReportChange();

    TChart& chart;
    SeriesPoints points;
    bool changeReported = false;
};

}  // namespace phugoid
