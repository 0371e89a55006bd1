/*
 * Renders a plot into an in-memory buffer as PNG or PDF bytes; an empty array means that encoding
 * the image or opening the painter failed.
 */
#include "charts/PlotImage.h"

#include <QBuffer>
#include <QPdfWriter>

namespace phugoid {

namespace {

// The resolution that both files state, and that the PDF's thinnest lines are drawn at: the
// screen's usual 96 dots per inch.
constexpr int dotsPerInch = 96;

}  // namespace

QByteArray PngOf(QCustomPlot& plot, int width, int height, double scale)
{
    QImage image = plot.toPixmap(width, height, scale).toImage();
    // A PNG states its density per metre: 96 / 0.0254 is about 3779.5, cut to 3779.
    const int dotsPerMeter = static_cast<int>(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    if (!image.save(&bytes, "PNG"))
        return {};
    return bytes.data();
}

QByteArray PdfOf(QCustomPlot& plot, int width, int height)
{
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
        // Painter and writer go out of scope before the buffer is read, so the PDF is complete by
        // then.
        QPdfWriter writer(&bytes);
        writer.setResolution(dotsPerInch);
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        if (!painter.begin(&writer))
            return {};
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // At 96 dots per inch a page 300 points wide is 400 dots; the window makes the plot's 300
        // units fill it.
        painter.setWindow(0, 0, width, height);
        plot.toPainter(&painter, width, height);
        painter.end();
    }
    return bytes.data();
}

}  // namespace phugoid
