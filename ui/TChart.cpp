#include "ui/TChart.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>

#include "ui/ErrorBox.h"
#include "ui/NumberText.h"

namespace phugoid {

namespace {

// The axes' ranges while the chart has no points.
const QCPRange emptyRange(0, 1);

}  // namespace

// The gradient behind everything, drawn into the chart's paint buffer as its first item, so that
// the buffer holds every pixel of the chart.
class TChart::Gradient : public QCPLayerable {
public:
    explicit Gradient(TChart& chart) : QCPLayerable(&chart) {}

    QPixmap pixmap;  // the size of the chart, drawn once for it

protected:
    // A layer clips its items to their rectangle moved up by one pixel: this one covers the
    // whole chart all the same.
    QRect clipRect() const override { return mParentPlot->viewport().adjusted(0, 0, 0, 1); }
    void applyDefaultAntialiasingHint(QCPPainter*) const override {}
    void draw(QCPPainter* painter) override { painter->drawPixmap(0, 0, pixmap); }
};

TChart::TChart(QWidget* parent)
    : QCustomPlot(parent),
      gradient(new Gradient(*this)),
      title(new QCPTextElement(this)),
      red(new TLineSeries(*this, QColor(redSeriesColour))),
      yellow(new TLineSeries(*this, QColor(yellowSeriesColour)))
{
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title);
    legend->setVisible(false);
    // The gradient covers every pixel of the chart, so nothing beneath it needs painting. It lies
    // in a layer below all others, and every layer draws into one paint buffer, which therefore
    // holds the whole chart.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackground(Qt::NoBrush);
    addLayer("gradient", layer("background"), limBelow);
    gradient->setLayer("gradient");
    layer("overlay")->setMode(QCPLayer::lmLogical);
    // The widget is painted once for all charts when the event loop next runs.
    setPlottingHint(QCP::phImmediateRefresh, false);
    axisRect()->setBackground(QBrush(QColor(desktopColour)));
    xAxis->setRange(emptyRange);
    yAxis->setRange(emptyRange);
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
        const int scale = QInputDialog::getInt(this, "Сохранить изображение",
                                               "Во сколько раз больше графика:", 1, 1, 8, 1,
                                               &chosen);
        if (chosen)
            SaveImage(path, scale);
    });
    menu.addAction("Копировать изображение", this, &TChart::CopyImage);
    menu.addAction("Сохранить данные (CSV)…", this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Сохранить данные",
                                                          Title() + ".csv", "CSV (*.csv)");
        if (!path.isEmpty())
            SaveCsv(path);
    });
    menu.exec(mapToGlobal(position));
}

bool TChart::SaveImage(const QString& path, int scale)
{
    return RunHandler([&] {
        const bool saved = path.endsWith(".pdf", Qt::CaseInsensitive)
                               ? savePdf(path, width() * scale, height() * scale)
                               : savePng(path, width(), height(), scale);
        if (!saved)
            throw Exception("Cannot save the chart to " + path.toStdString());
    });
}

void TChart::CopyImage() { QGuiApplication::clipboard()->setPixmap(toPixmap()); }

bool TChart::SaveCsv(const QString& path)
{
    return RunHandler([&] {
        const std::string failure = "Cannot write the CSV file " + path.toStdString();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(failure);
        std::string text = "series,x,y\n";
        const auto flush = [&] {
            if (file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()))
                throw Exception(failure);
            text.clear();
        };
        for (const TLineSeries* series : {red, yellow}) {
            const std::string name = series->objectName().toStdString();
            const SeriesPoints& points = series->Points();
            for (std::size_t i = 0; i < points.Size(); ++i) {
                text += name + ',' + ShortestText(points[i].x) + ',' +
                        ShortestText(points[i].y) + '\n';
                if (text.size() >= 1 << 16)
                    flush();
            }
        }
        flush();
        if (!file.flush())
            throw Exception(failure);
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

void TChart::paintEvent(QPaintEvent*)
{
    // The opaque buffer is copied, not blended over what lies beneath.
    QCPPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : mPaintBuffers) {
        buffer->draw(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void TChart::resizeEvent(QResizeEvent* event)
{
    QCustomPlot::resizeEvent(event);
    UpdateBackground();
}

void TChart::UpdateBackground()
{
    // Drawn once for the chart's size and then copied at every drawing, which is much cheaper
    // than filling a gradient.
    const qreal ratio = devicePixelRatioF();
    QPixmap background((QSizeF(size()) * ratio).toSize());
    background.setDevicePixelRatio(ratio);
    QLinearGradient fill(0, height(), 0, 0);
    fill.setColorAt(0, gradientStart);
    fill.setColorAt(1, gradientEnd);
    QPainter(&background).fillRect(rect(), fill);
    gradient->pixmap = background;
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
