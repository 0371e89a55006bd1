// The charts as they are seen: a series of millions of points, whose drawing must look like the
// line through every point at any zoom; the axes following the points until the user zooms or
// drags; and a chart taken away as an image or as CSV, whole or not at all. (The window's four
// charts after both runs are the window's tests'.)
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include "charts/TChart.h"
#include "runtime/Errors.h"
#include "tests/charts/ChartPixels.h"
#include "tests/support/Files.h"

using namespace phugoid;
using namespace phugoid::test;

namespace {

// The pixels of one colour in an area; every one of them must have a pixel of that colour in the
// other image within its 3 × 3 neighbourhood.
int PixelsWithoutNeighbour(const QImage& image, const QImage& other, const QRect& area, QRgb colour)
{
    const auto is = [colour](const QImage& in, int x, int y) {
        return (in.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    };
    int missing = 0;
    for (int y = area.top() + 1; y < area.bottom(); ++y)
        for (int x = area.left() + 1; x < area.right(); ++x) {
            if (!is(image, x, y))
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = is(other, x + dx, y + dy);
            missing += !found;
        }
    return missing;
}

// A chart of the window's size with a red and a yellow curve, its actions' failures kept.
struct ChartWithCurves {
    QTemporaryDir folder;
    TChart chart;
    QStringList failures;

    ChartWithCurves()
    {
        chart.setObjectName("Chart2");
        chart.SetTitle("fazovii portret");
        chart.SetGradientStart(QColor(128, 255, 0));
        chart.SetGradientEnd(QColor(255, 128, 64));
        chart.resize(337, 281);
        for (TLineSeries* series : {&chart.RedSeries(), &chart.YellowSeries()}) {
            series->SetOrder(ValueOrder::loNone);
            series->setObjectName(series == &chart.RedSeries() ? "Series9" : "Series10");
        }
        for (int i = 0; i < 2000; ++i) {
            const double t = i * 0.01;
            chart.RedSeries().Append(4.5 + t * std::cos(t), 4 - t / 10);
            chart.YellowSeries().Append(4.5 + t * std::sin(t), 4 - t / 12);
        }
        chart.SetActionHandler([this](const std::function<void()>& action) {
            try {
                action();
                return true;
            } catch (const std::exception& error) {
                failures << QString::fromStdString(MessageAsShown(error));
                return false;
            }
        });
        chart.show();
        chart.replot();
    }
};

std::string ReadAll(const QString& path) { return test::ReadFile(path.toStdString()); }

}  // namespace

class ChartsTest : public QObject {
    Q_OBJECT

private slots:
    void millionsOfPointsDrawLikeEveryPoint_data()
    {
        QTest::addColumn<int>("wheelSteps");
        QTest::newRow("automatic ranges") << 0;
        QTest::newRow("zoomed in with the wheel") << 14;
    }

    void millionsOfPointsDrawLikeEveryPoint()
    {
        QFETCH(int, wheelSteps);
        TChart chart;
        chart.resize(600, 400);
        TLineSeries& series = chart.RedSeries();
        series.SetOrder(ValueOrder::loNone);
        // A slowly widening spiral with a fast wobble and a few long jumps: many points on every
        // pixel, lines across many pixels, and revisited pixels.
        constexpr int count = 3'000'000;
        for (int i = 0; i < count; ++i) {
            const double t = i * 1e-4;
            const double radius = 1 + t / 30 + 0.02 * std::sin(t * 40);
            const double jump = i % 700'001 == 0 ? 3 : 0;
            series.Append(radius * std::cos(t) + jump, radius * std::sin(t * 1.3));
        }
        chart.replot();
        const QPointF middle = chart.axisRect()->rect().center();
        for (int step = 0; step < wheelSteps; ++step) {
            QWheelEvent wheel(middle, chart.mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&chart, &wheel);
        }
        chart.replot();
        QCOMPARE(chart.AutomaticRanges(), wheelSteps == 0);
        const QImage drawn = chart.toPixmap(600, 400).toImage();

        // The same line through every point, drawn straight onto the plotting area.
        QImage everyPoint(drawn.size(), QImage::Format_RGB32);
        everyPoint.fill(Qt::white);
        const QRect wall = chart.axisRect()->rect();
        {
            QPainter painter(&everyPoint);
            painter.setClipRect(wall);
            painter.setPen(QPen(QColor(redSeriesColour), 1));
            std::vector<QPointF> vertices;
            vertices.reserve(count);
            for (std::size_t i = 0; i < series.Points().Size(); ++i)
                vertices.emplace_back(chart.xAxis->coordToPixel(series.Points()[i].x),
                                      chart.yAxis->coordToPixel(series.Points()[i].y));
            painter.drawPolyline(vertices.data(), static_cast<int>(vertices.size()));
        }

        const int linePixels = CountColour(drawn, wall, redSeriesColour);
        QVERIFY(linePixels > 5'000);
        QCOMPARE(PixelsWithoutNeighbour(drawn, everyPoint, wall, redSeriesColour), 0);
        QCOMPARE(PixelsWithoutNeighbour(everyPoint, drawn, wall, redSeriesColour), 0);
    }

    void aChartTakenAwayAsImageAndCsv()
    {
        ChartWithCurves taken;
        TChart* chart = &taken.chart;
        const QString folder = taken.folder.path();

        QVERIFY(chart->SaveImage(folder + "/chart.png"));
        const QImage image(folder + "/chart.png");
        QCOMPARE(image.size(), chart->size());
        // The gradient as on the screen.
        const QImage onScreen = chart->grab().toImage();
        for (const QPoint corner : {QPoint(0, 0), QPoint(0, image.height() - 1)})
            QCOMPARE(image.pixelColor(corner), onScreen.pixelColor(corner));
        const QRect wall = chart->axisRect()->rect();
        QVERIFY(CountColour(image, wall, redSeriesColour) > 0);
        QVERIFY(CountColour(image, wall, yellowSeriesColour) > 0);
        QVERIFY(chart->SaveImage(folder + "/large.png", 3));
        QCOMPARE(QImage(folder + "/large.png").size(), chart->size() * 3);
        QVERIFY(chart->SaveImage(folder + "/chart.pdf"));
        QCOMPARE(ReadAll(folder + "/chart.pdf").substr(0, 4), std::string("%PDF"));

        // Every point of both series, in order, as the doubles the chart holds.
        QVERIFY(chart->SaveCsv(folder + "/chart.csv"));
        std::istringstream csv(ReadAll(folder + "/chart.csv"));
        std::string line;
        std::getline(csv, line);
        QCOMPARE(line, std::string("series,x,y"));
        for (const TLineSeries* series : {&chart->RedSeries(), &chart->YellowSeries()}) {
            const SeriesPoints& points = series->Points();
            QVERIFY(points.Size() > 0);
            for (std::size_t i = 0; i < points.Size(); ++i) {
                QVERIFY(std::getline(csv, line));
                const auto comma = line.find(',');
                const auto second = line.find(',', comma + 1);
                QCOMPARE(line.substr(0, comma), series->objectName().toStdString());
                QCOMPARE(std::stod(line.substr(comma + 1, second - comma - 1)), points[i].x);
                QCOMPARE(std::stod(line.substr(second + 1)), points[i].y);
            }
        }
        QVERIFY(!std::getline(csv, line));
        QVERIFY(taken.failures.empty());

        // Into a folder that is not there: the error box.
        QVERIFY(!chart->SaveCsv(folder + "/missing/chart.csv"));
        QVERIFY(!chart->SaveImage(folder + "/missing/chart.png"));
        QCOMPARE(taken.failures,
                 (QStringList{"Cannot write the CSV file " + folder + "/missing/chart.csv.",
                              "Cannot save the chart to " + folder + "/missing/chart.png."}));

        // A chart with no points: the header alone.
        chart->RedSeries().Clear();
        chart->YellowSeries().Clear();
        QVERIFY(chart->SaveCsv(folder + "/empty.csv"));
        QCOMPARE(ReadAll(folder + "/empty.csv"), std::string("series,x,y\n"));
    }

    // A file that cannot be written whole is reported, and an earlier file of the name stays as
    // it was: on a device that is full, on a disk that fills (here the file-size limit), and where
    // the window holds its coefficient file.
    void aChartThatCannotBeSavedWholeLeavesTheEarlierFile()
    {
        ChartWithCurves taken;
        TChart* chart = &taken.chart;
        const QString folder = taken.folder.path();
        for (const QString& device : {QString("/dev/full"), QString("/dev/full.pdf")}) {
            if (device.endsWith(".pdf"))
                QVERIFY(QFile::link("/dev/full", folder + "/full.pdf"));
            const QString path = device.endsWith(".pdf") ? folder + "/full.pdf" : device;
            QVERIFY(!chart->SaveImage(path));
            QVERIFY(!chart->SaveCsv(path));
            QCOMPARE(taken.failures, (QStringList{"Cannot save the chart to " + path + ".",
                                                  "Cannot write the CSV file " + path + "."}));
            taken.failures.clear();
        }

        const std::string earlier(20000, 'e');
        for (const char* name : {"chart.png", "chart.pdf", "chart.csv"}) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier.data(), static_cast<qint64>(earlier.size()));
        }
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit small{4096, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
        const bool pngSaved = chart->SaveImage(folder + "/chart.png");
        const bool pdfSaved = chart->SaveImage(folder + "/chart.pdf");
        const bool csvSaved = chart->SaveCsv(folder + "/chart.csv");
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        QVERIFY(!pngSaved && !pdfSaved && !csvSaved);
        QCOMPARE(taken.failures.size(), 3);
        taken.failures.clear();
        for (const char* name : {"chart.png", "chart.pdf", "chart.csv"})
            QCOMPARE(ReadAll(folder + "/" + name), earlier);
        QCOMPARE(QDir(folder).entryList({"*chart*"}, QDir::Files | QDir::Hidden).size(), 3);

        // A coefficient file that a program holds, as the window holds its own: with an exclusive
        // lock.
        const QString koefPath = folder + "/koef.txt";
        {
            QFile koefFile(koefPath);
            QVERIFY(koefFile.open(QIODevice::WriteOnly));
            koefFile.write(" 2.50000000000000E-0001  1.00000000000000E+0000\r\n");
        }
        const int held = open(koefPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0);
        const std::string koef = ReadAll(koefPath);
        QVERIFY(!chart->SaveCsv(koefPath));
        QVERIFY(!chart->SaveImage(koefPath));
        QCOMPARE(taken.failures.size(), 2);
        QCOMPARE(ReadAll(koefPath), koef);
        close(held);
    }

    // The copy is the chart as it is saved, at its size.
    void aChartCopiedAsAnImage()
    {
        ChartWithCurves taken;
        taken.chart.CopyImage();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), taken.chart.size());
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
                 taken.chart.toPixmap().toImage().convertToFormat(QImage::Format_RGB32));
    }

    void aRightClickOnAChartOpensItsMenu()
    {
        ChartWithCurves taken;
        TChart* chart = &taken.chart;
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QStringList entries;
        QTimer::singleShot(100, [&entries] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                for (const QAction* action : popup->actions())
                    entries << action->text();
                popup->close();
            }
        });
        QTest::mouseClick(chart->windowHandle(), Qt::RightButton, {},
                          chart->axisRect()->rect().center());
        QCOMPARE(entries, (QStringList{"Сохранить изображение…", "Копировать изображение",
                                       "Сохранить данные (CSV)…"}));
        QVERIFY(chart->isVisible());
        QVERIFY(chart->AutomaticRanges());
    }

    void aDoubleClickBringsTheAutomaticRangesBack()
    {
        TChart chart;
        chart.resize(400, 300);
        chart.RedSeries().SetOrder(ValueOrder::loNone);
        chart.RedSeries().Append(0, 0);
        chart.RedSeries().Append(10, 5);
        chart.replot();
        const QCPRange automatic = chart.xAxis->range();
        const QPoint centre = chart.axisRect()->rect().center();
        QTest::mousePress(&chart, Qt::LeftButton, {}, centre);
        QTest::mouseMove(&chart, centre + QPoint(40, 0));
        QTest::mouseRelease(&chart, Qt::LeftButton, {}, centre + QPoint(40, 0));
        chart.replot();
        QVERIFY(!chart.AutomaticRanges());
        QVERIFY(chart.xAxis->range() != automatic);

        QTest::mouseDClick(&chart, Qt::LeftButton, {}, centre);
        QVERIFY(chart.AutomaticRanges());
        QCOMPARE(chart.xAxis->range(), automatic);

        // New points bring them back as well.
        QTest::mousePress(&chart, Qt::LeftButton, {}, centre);
        QVERIFY(!chart.AutomaticRanges());
        chart.RedSeries().Append(20, 5);
        QVERIFY(chart.AutomaticRanges());
    }

    // The title's row is as high as its text in its font: the plotting area begins below it.
    void theTitleTakesTheRoomOfItsTextAndFont()
    {
        TChart chart;
        chart.resize(400, 300);
        chart.SetTitle("Y(t)");
        chart.replot();
        const int belowSmallTitle = chart.axisRect()->rect().top();

        QFont large = chart.font();
        large.setPixelSize(3 * QFontInfo(large).pixelSize());
        chart.setFont(large);
        chart.replot();
        const int belowLargeTitle = chart.axisRect()->rect().top();
        QVERIFY(belowLargeTitle > belowSmallTitle);

        chart.SetTitle("Y(t)\nQ(t)");
        chart.replot();
        QVERIFY(chart.axisRect()->rect().top() > belowLargeTitle);
    }
};

QTEST_MAIN(ChartsTest)
#include "ChartsTest.moc"
