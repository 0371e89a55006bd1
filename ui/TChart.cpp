#include "ui/TChart.h"

namespace phugoid {

namespace {

// The axes' ranges while the chart has no points.
const QCPRange emptyRange(0, 1);

}  // namespace

TChart::TChart(QWidget* parent)
    : QCustomPlot(parent),
      title(new QCPTextElement(this)),
      red(new TLineSeries(*this, QColor(redSeriesColour))),
      yellow(new TLineSeries(*this, QColor(yellowSeriesColour)))
{
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title);
    legend->setVisible(false);
    // The gradient covers every pixel of the chart, so nothing beneath it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackground(Qt::NoBrush);
    setBackgroundScaled(false);
    axisRect()->setBackground(QBrush(QColor(desktopColour)));
    xAxis->setRange(emptyRange);
    yAxis->setRange(emptyRange);
    ApplyFont();
    UpdateBackground();
    connect(this, &QCustomPlot::beforeReplot, this, &TChart::ScaleAxesToPoints);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    const auto userRanges = [this] { automaticRanges = false; };
    connect(this, &QCustomPlot::mouseWheel, this, userRanges);
    connect(this, &QCustomPlot::mousePress, this, userRanges);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        automaticRanges = true;
        replot();
    });
}

void TChart::SetTitle(const QString& text)
{
    title->setText(text);
    replot(rpQueuedReplot);
}

void TChart::SetGradientStart(const QColor& colour)
{
    gradientStart = colour;
    UpdateBackground();
}

void TChart::SetGradientEnd(const QColor& colour)
{
    gradientEnd = colour;
    UpdateBackground();
}

void TChart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        ApplyFont();
    QCustomPlot::changeEvent(event);
}

void TChart::resizeEvent(QResizeEvent* event)
{
    QCustomPlot::resizeEvent(event);
    UpdateBackground();
}

void TChart::UpdateBackground()
{
    // Drawn once for the chart's size and then copied at every painting, which is much cheaper
    // than filling a gradient.
    const qreal ratio = devicePixelRatioF();
    QPixmap background((QSizeF(size()) * ratio).toSize());
    background.setDevicePixelRatio(ratio);
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setColorAt(0, gradientStart);
    gradient.setColorAt(1, gradientEnd);
    QPainter(&background).fillRect(rect(), gradient);
    setBackground(background);
    replot(rpQueuedReplot);
}

void TChart::ApplyFont()
{
    title->setFont(font());
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setTickLabelFont(font());
        axis->setLabelFont(font());
    }
    replot(rpQueuedReplot);
}

void TChart::ScaleAxesToPoints()
{
    red->ChangeTaken();
    yellow->ChangeTaken();
    if (!automaticRanges)
        return;
    if (red->Points().Empty() && yellow->Points().Empty()) {
        xAxis->setRange(emptyRange);
        yAxis->setRange(emptyRange);
        return;
    }
    rescaleAxes();
}

}  // namespace phugoid
