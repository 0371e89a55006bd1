#include "charts/TChart.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <cstring>
#include <optional>
#include <utility>

#include "charts/PlotImage.h"
#include "output/FileReplacement.h"
#include "runtime/Errors.h"
#include "runtime/StopRequest.h"
#include "text/NumberText.h"

namespace phugoid {

namespace {

// The axes' ranges while the chart has no points.
const QCPRange emptyRange(0, 1);

// The chart's title, whose size is measured again only when its text, font or margins change:
// the layout asks for it at every drawing.
class TitleText : public QCPTextElement {
public:
    using QCPTextElement::QCPTextElement;

protected:
    QSize minimumOuterSizeHint() const override { return Measured().minimum; }
    QSize maximumOuterSizeHint() const override { return Measured().maximum; }

private:
    struct Measure {
        QString text;
        QFont font;
        int flags = 0;
        QMargins margins;
        QSize minimum;
        QSize maximum;
    };

    const Measure& Measured() const
    {
        if (!measure || measure->text != mText || measure->font != mFont ||
            measure->flags != mTextFlags || measure->margins != mMargins)
            measure = Measure{mText,
                              mFont,
                              mTextFlags,
                              mMargins,
                              QCPTextElement::minimumOuterSizeHint(),
                              QCPTextElement::maximumOuterSizeHint()};
        return *measure;
    }

    mutable std::optional<Measure> measure;
};

}  // namespace

// Where the chart is drawn before it is shown. Every drawing starts from the chart's gradient,
// which covers every pixel, so the buffer is opaque: its pixels are copied to the screen, with
// no blending and no helper threads.
class TChart::OpaqueBuffer : public QCPAbstractPaintBuffer {
public:
    explicit OpaqueBuffer(const TChart& chart)
        : QCPAbstractPaintBuffer(chart.viewport().size(), chart.bufferDevicePixelRatio()),
          chart(chart)
    {
        OpaqueBuffer::reallocateBuffer();
    }

    QCPPainter* startPainting() override { return new QCPPainter(&image); }
    void draw(QCPPainter* painter) const override { painter->drawImage(0, 0, image); }
    // Copies the gradient into the memory the buffer already has (both are RGB32 images). The
    // plotting area is filled with its own colour first thing in every drawing, so the gradient
    // goes only around it.
    void clear(const QColor&) override
    {
        if (image.size() != chart.backdrop.size()) {
            QPainter(&image).drawImage(QRectF(QPointF(), QSizeF(mSize)), chart.backdrop);
            return;
        }
        const QRect covered = chart.PlottingAreaCovered();
        const std::size_t pixel = sizeof(QRgb);
        for (int row = 0; row < image.height(); ++row) {
            const uchar* from = chart.backdrop.constScanLine(row);
            uchar* to = image.scanLine(row);
            if (row < covered.top() || row > covered.bottom()) {
                std::memcpy(to, from, image.width() * pixel);
                continue;
            }
            std::memcpy(to, from, covered.left() * pixel);
            const std::size_t right = (covered.right() + 1) * pixel;
            std::memcpy(to + right, from + right, image.width() * pixel - right);
        }
    }

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        image = QImage((QSizeF(mSize) * mDevicePixelRatio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(mDevicePixelRatio);
    }

private:
    const TChart& chart;
    QImage image;
};

TChart::TChart(QWidget* parent)
    : QCustomPlot(parent),
      title(new TitleText(this)),
      red(new TLineSeries(*this, QColor(redSeriesColour))),
      yellow(new TLineSeries(*this, QColor(yellowSeriesColour)))
{
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title);
    legend->setVisible(false);
    // The gradient covers every pixel of the chart, so nothing beneath it needs painting. Every
    // layer draws into one paint buffer, which starts from the gradient and so holds the whole
    // chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackground(Qt::NoBrush);
    setBackgroundScaled(false);
    layer("overlay")->setMode(QCPLayer::lmLogical);
    mPaintBuffers = {QSharedPointer<QCPAbstractPaintBuffer>(new OpaqueBuffer(*this))};
    // The widget is painted once for all charts when the event loop next runs.
    setPlottingHint(QCP::phImmediateRefresh, false);
    axisRect()->setBackground(QBrush(QColor(desktopColour)));
    xAxis->setRange(emptyRange);
    yAxis->setRange(emptyRange);
    // The top and right axes are hidden: no ticks are worked out for them.
    for (QCPAxis* hidden : {xAxis2, yAxis2}) {
        hidden->setTicks(false);
        hidden->setTickLabels(false);
    }
    ApplyFont();
    UpdateBackground();
    connect(this, &QCustomPlot::beforeReplot, this, &TChart::ScaleAxesToPoints);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    connect(this, &QCustomPlot::mouseWheel, this, [this] { automaticRanges = false; });
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        if (event->button() == Qt::LeftButton)
            automaticRanges = false;
    });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] {
        automaticRanges = true;
        replot();
    });

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TChart::ShowMenu);
}

void TChart::ShowMenu(const QPoint& position)
{
    QMenu menu(this);
    menu.addAction("Сохранить изображение…", this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, "Сохранить изображение", Title() + ".png", "PNG (*.png);;PDF (*.pdf)");
        if (path.isEmpty())
            return;
        bool chosen = false;
        const int scale = QInputDialog::getInt(
            this, "Сохранить изображение", "Во сколько раз больше графика:", 1, 1, 8, 1, &chosen);
        if (chosen)
            SaveImage(path, scale);
    });
    menu.addAction("Копировать изображение", this, &TChart::CopyImage);
    menu.addAction("Сохранить данные (CSV)…", this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Сохранить данные", Title() + ".csv", "CSV (*.csv)");
        if (!path.isEmpty())
            SaveCsv(path);
    });
    menu.exec(mapToGlobal(position));
}

bool TChart::SaveImage(const QString& path, int scale)
{
    return actionHandler([&] {
        const QByteArray image = path.endsWith(".pdf", Qt::CaseInsensitive)
                                     ? PdfOf(*this, width() * scale, height() * scale)
                                     : PngOf(*this, width(), height(), scale);
        const std::string failure = "Cannot save the chart to " + path.toStdString();
        if (image.isEmpty())
            throw Exception(failure);
        try {
            ReplaceFile(path.toStdString(), std::string_view(image.data(), image.size()));
        } catch (const EInOutError&) {
            throw Exception(failure);
        }
    });
}

void TChart::CopyImage() { QGuiApplication::clipboard()->setPixmap(toPixmap()); }

bool TChart::SaveCsv(const QString& path)
{
    return actionHandler([&] {
        try {
            FileReplacement file(path.toStdString());
            std::string text = "series,x,y\n";
            const auto hand = [&] {
                file.sputn(text.data(), static_cast<std::streamsize>(text.size()));
                text.clear();
                HeedStopRequest();  // millions of rows take seconds: a stop does not wait for them
            };
            for (const TLineSeries* series : {red, yellow}) {
                const std::string name = series->objectName().toStdString();
                const SeriesPoints& points = series->Points();
                for (std::size_t i = 0; i < points.Size(); ++i) {
                    text += name + ',' + ShortestText(points[i].x) + ',' +
                            ShortestText(points[i].y) + '\n';
                    if (text.size() >= 1 << 16)
                        hand();
                }
            }
            hand();
            file.Complete();
            file.PutInPlace();
        } catch (const EInOutError&) {
            throw Exception("Cannot write the CSV file " + path.toStdString());
        }
    });
}

void TChart::HoldDrawing(bool hold)
{
    drawingHeld = hold;
    if (!hold && std::exchange(drawingDue, false))
        replot(rpQueuedReplot);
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

void TChart::paintEvent(QPaintEvent* event)
{
    // The buffer holds the gradient as well (the background is only for images taken away).
    // Copied rectangle by rectangle, it needs no blending.
    QCPPainter painter(this);
    for (const QRect& area : event->region()) {
        painter.setClipRect(area);
        for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : mPaintBuffers)
            buffer->draw(&painter);
    }
}

void TChart::resizeEvent(QResizeEvent* event)
{
    // The gradient first: the chart is drawn again at once for its new size.
    UpdateBackground();
    QCustomPlot::resizeEvent(event);
}

QRect TChart::PlottingAreaCovered() const
{
    const QCPAxisRect* area = axisRect();
    if (!area->realVisibility() || !area->backgroundBrush().isOpaque() ||
        bufferDevicePixelRatio() != 1)
        return {};
    return area->rect() & rect();
}

void TChart::UpdateBackground()
{
    // Drawn once for the chart's size and then copied at every drawing, which is much cheaper
    // than filling a gradient.
    const qreal ratio = devicePixelRatioF();
    backdrop = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
    backdrop.setDevicePixelRatio(ratio);
    QLinearGradient fill(0, height(), 0, 0);
    fill.setColorAt(0, gradientStart);
    fill.setColorAt(1, gradientEnd);
    QPainter(&backdrop).fillRect(rect(), fill);
    setBackground(QPixmap::fromImage(backdrop));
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
