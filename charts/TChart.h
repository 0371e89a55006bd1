// The room charts/: the million-point line series, its point store with the level of detail
// (SeriesPoints.h, plain C++), the polyline it is drawn as (SeriesPolyline.h), the QCustomPlot
// plottable (TLineSeries.h), the chart (this header) and plots drawn as files (PlotImage.h). It
// uses Qt, QCustomPlot, text/'s number text and output/'s file replacement, and knows nothing of
// the experiments or the window.
// May use: Qt runtime/ text/NumberText.h output/FileReplacement.h
//
// A chart of the window: a one-line title, no legend, a vertical two-colour gradient over the
// whole chart (the start colour at the bottom edge, the end colour at the top), the plotting area
// in the desktop colour, and two line series, red first, then yellow. Title, gradient and the
// names of the series are set from the window description.
//
// Both axes are scaled to the points of the two series whenever the chart is drawn, until the
// user zooms with the mouse wheel or drags the plotting area; new points, a cleared series or a
// double click bring the automatic ranges back.
//
// A right click opens a menu to take the chart away: its image saved (PNG, or PDF) at its size or
// larger, its image copied, its two series saved as CSV (series, x, y, one row per point in order,
// doubles in their shortest text with a point). A saved file replaces an earlier one whole or not
// at all, and never one that a program holds as its coefficient file. A failure goes to the action
// handler: the window shows it in its error box.
#pragma once

#include <exception>
#include <functional>
#include <qcustomplot.h>

#include "charts/TLineSeries.h"

namespace phugoid {

// The plotting area stands in for the system's desktop colour with the blue of the classic
// Windows desktop.
inline constexpr QRgb desktopColour = qRgb(58, 110, 165);
inline constexpr QRgb redSeriesColour = qRgb(255, 0, 0);
inline constexpr QRgb yellowSeriesColour = qRgb(255, 255, 0);

class TChart : public QCustomPlot {
    Q_OBJECT
    Q_PROPERTY(QString title READ Title WRITE SetTitle)
    Q_PROPERTY(QColor gradientStart READ GradientStart WRITE SetGradientStart)
    Q_PROPERTY(QColor gradientEnd READ GradientEnd WRITE SetGradientEnd)
    Q_PROPERTY(QString redSeries READ RedSeriesName WRITE SetRedSeriesName)
    Q_PROPERTY(QString yellowSeries READ YellowSeriesName WRITE SetYellowSeriesName)

public:
    explicit TChart(QWidget* parent = nullptr);

    QString Title() const { return title->text(); }
    void SetTitle(const QString& text);
    QColor GradientStart() const { return gradientStart; }
    void SetGradientStart(const QColor& colour);
    QColor GradientEnd() const { return gradientEnd; }
    void SetGradientEnd(const QColor& colour);
    QString RedSeriesName() const { return red->objectName(); }
    void SetRedSeriesName(const QString& name) { red->setObjectName(name); }
    QString YellowSeriesName() const { return yellow->objectName(); }
    void SetYellowSeriesName(const QString& name) { yellow->setObjectName(name); }

    TLineSeries& RedSeries() { return *red; }
    TLineSeries& YellowSeries() { return *yellow; }

    // A series' points changed: the axes follow the points again, at the next drawing.
    void PointsChanged()
    {
        automaticRanges = true;
        if (drawingHeld)
            drawingDue = true;
        else
            replot(rpQueuedReplot);
    }
    // While drawing is held (a run appends its points), changed points only mark the chart for
    // drawing, even where the event loop runs meanwhile; it is drawn once it is let go.
    void HoldDrawing(bool hold);
    bool AutomaticRanges() const { return automaticRanges; }

    // What the menu does once its dialogs are answered; false after an error, which the action
    // handler has dealt with. An image file ending in ".pdf" is a PDF, any other a PNG; `scale`
    // times the chart's size.
    bool SaveImage(const QString& path, int scale = 1);
    void CopyImage();
    bool SaveCsv(const QString& path);

    // Runs one of those actions; false when it failed. The window that holds the chart shows the
    // error in its error box; without a handler an error only makes the action fail.
    using ActionHandler = std::function<bool(const std::function<void()>& action)>;
    void SetActionHandler(ActionHandler handler) { actionHandler = std::move(handler); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowMenu(const QPoint& position);
    void UpdateBackground();
    // The pixels that the plotting area's own colour covers in every drawing (none when it is
    // hidden, not opaque, or drawn at another scale).
    QRect PlottingAreaCovered() const;
    void ApplyFont();
    void ScaleAxesToPoints();

    class OpaqueBuffer;

    bool automaticRanges = true;
    bool drawingHeld = false;
    bool drawingDue = false;
    QImage backdrop;  // the gradient, the size of the chart
    QCPTextElement* title;
    TLineSeries* red;
    TLineSeries* yellow;
    QColor gradientStart = Qt::white;
    QColor gradientEnd = Qt::white;
    ActionHandler actionHandler = [](const std::function<void()>& action) {
        try {
            action();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
};

}  // namespace phugoid
