// The window as its users drive it: typed constants, clicks on the method buttons, the result
// fields and the curves, the clear and close actions, the progress bar and the error box.
#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "charts/TChart.h"
#include "output/PosixFileSystem.h"
#include "tests/charts/ChartPixels.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"
#include "tests/window/ErrorBoxWatcher.h"
#include "text/ReadParams.h"
#include "window/ErrorBox.h"
#include "window/QtTranslations.h"
#include "window/TProgressBar.h"
#include "window/Unit1.h"

using namespace phugoid;
using namespace phugoid::test;

namespace {

// The file system of the test's own folder, which stands for drive D:. It can refuse to create
// the file, and fail block writes.
class TestFileSystem : public PosixFileSystem {
public:
    explicit TestFileSystem(const QString& folder) : PosixFileSystem({{'D', folder.toStdString()}})
    {}

    int createFailure = 0;
    int failingWrites = 0;  // the next writes that fail with code 112, disk full

    int Create(const std::string& path, Handle& handle) override
    {
        return createFailure ? createFailure : PosixFileSystem::Create(path, handle);
    }
    int Write(Handle handle, const char* bytes, std::size_t count) override
    {
        if (failingWrites > 0) {
            --failingWrites;
            return 112;
        }
        return PosixFileSystem::Write(handle, bytes, count);
    }
};

// The window's names of the series: all of them, or those of one method.
// The series of the window's methods, Euler's and Runge–Kutta's, in the table's order.
std::vector<const char*> SeriesNames(std::initializer_list<Method> methods)
{
    std::vector<const char*> names;
    for (const SeriesEntry& entry : seriesTable)
        if (std::find(methods.begin(), methods.end(), entry.method) != methods.end())
            names.push_back(entry.name);
    return names;
}
const std::vector<const char*> allSeries = SeriesNames({Method::Euler, Method::RungeKutta});
const std::vector<const char*> redSeries = SeriesNames({Method::Euler});
const std::vector<const char*> yellowSeries = SeriesNames({Method::RungeKutta});

const QString rungeKuttaStep = "0,24390243902439";
const QString eulerStep = "0,000548245614035088";
const std::string eulerRecord = " 1.84003677094759E+0001  3.80844183364357E-0002\r\n";

std::string ReadFile(const QString& path) { return test::ReadFile(path.toStdString()); }

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    std::map<const QObject*, int> counts;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    std::unique_ptr<TestFileSystem> fileSystem;
    QString localeName;  // the system setting that the window's separator comes from
    std::unique_ptr<ErrorBoxWatcher> errorBoxes;
    std::size_t pointMemory = 0;  // for the charts' points
    std::unique_ptr<TForm1> form;

    // Creates Form1 as the program start does, and shows it.
    void Start()
    {
        form = std::make_unique<TForm1>(
            *fileSystem,
            [this](const char* name) {
                return name == std::string("LC_ALL") ? std::optional(localeName.toStdString())
                                                     : std::nullopt;
            },
            pointMemory);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class Widget = QWidget>
    Widget* Find(const char* name)
    {
        Widget* widget = form->findChild<Widget*>(name);
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    QString Text(const char* edit) { return Find<QLineEdit>(edit)->text(); }
    std::size_t PointCount(const char* series)
    {
        return Find<TLineSeries>(series)->Points().Size();
    }

    void Click(const char* button) { QTest::mouseClick(Find(button), Qt::LeftButton); }
    // Replaces a field's text as a user would: select all, then type.
    void Type(const char* edit, const QString& text)
    {
        QLineEdit* field = Find<QLineEdit>(edit);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // A right click on Button2, delivered through the window as the platform delivers it.
    void RightClickButton2()
    {
        QWidget* button = Find("Button2");
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          button->mapTo(form.get(), button->rect().center()));
    }
    // The keyboard's context-menu key while Button2 has the focus: the platform turns it into a
    // keyboard context request for the focused control.
    void ContextKeyOnButton2()
    {
        QWidget* button = Find("Button2");
        button->setFocus();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, button->rect().center(),
                                  button->mapToGlobal(button->rect().center()));
        QApplication::sendEvent(QApplication::focusWidget(), &request);
    }
    std::string KoefFile() { return ReadFile(folder.filePath("koef.txt")); }
    // The program itself, started in the test's folder on the offscreen platform, with a step of
    // its own just before it starts.
    pid_t StartProgram(void (*beforeStart)() = nullptr)
    {
        test::Program program(PHUGOID_PROGRAM, {}, folder.path().toStdString());
        program.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        program.beforeStart = beforeStart;
        return test::Start(program);
    }
    // Runs the event loop until the program ends it (0), or gives up after `seconds` (1).
    static int EventLoopUntilTheProgramEnds(int seconds)
    {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(seconds * 1000);
        return QCoreApplication::exec();
    }

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        QFile::remove(folder.filePath("koef.txt"));
        fileSystem = std::make_unique<TestFileSystem>(folder.path());
        localeName = "ru_RU.UTF-8";
        errorBoxes = std::make_unique<ErrorBoxWatcher>();
        pointMemory = HalfTheAvailableMemory();
    }

    void cleanup()
    {
        form.reset();
        errorBoxes.reset();
    }

    // The four charts after both runs: each its gradient over the whole chart and beside the
    // plotting area, the plotting area in the desktop colour, both curves on it.
    void theChartsAfterBothRuns()
    {
        Start();
        Click("Button3");
        Click("Button1");
        QCoreApplication::processEvents();
        QCOMPARE(errorBoxes->boxes.size(), 0u);

        TForm1& form = *this->form;
        const QImage image = form.grab().toImage();
        struct Expected {
            const char* chart;
            QColor bottom;
            QColor top;
        };
        const QColor orange(255, 128, 0), lime(128, 255, 0), salmon(255, 128, 64);
        for (const Expected& expected :
             {Expected{"Chart1", orange, lime}, Expected{"Chart2", lime, salmon},
              Expected{"Chart3", salmon, lime}, Expected{"Chart4", lime, salmon}}) {
            TChart* chart = form.findChild<TChart*>(expected.chart);
            QVERIFY(chart);
            // The progress bar covers a row at the edges of some charts: look one row inside.
            const QRect bounds = chart->geometry();
            const QColor top = image.pixelColor(bounds.left() + 1, bounds.top() + 1);
            const QColor bottom = image.pixelColor(bounds.left() + 1, bounds.bottom() - 1);
            QVERIFY2(Near(top, expected.top, 3), qPrintable(expected.chart + Describe(top)));
            QVERIFY2(Near(bottom, expected.bottom, 3),
                     qPrintable(expected.chart + Describe(bottom)));

            // Every pixel of the chart's own top and bottom rows shows the gradient.
            const QImage alone = chart->grab().toImage();
            for (int x = 0; x < alone.width(); ++x) {
                QVERIFY2(Near(alone.pixelColor(x, 0), expected.top, 3),
                         qPrintable(expected.chart + Describe(alone.pixelColor(x, 0))));
                const QColor lowest = alone.pixelColor(x, alone.height() - 1);
                QVERIFY2(Near(lowest, expected.bottom, 3),
                         qPrintable(expected.chart + Describe(lowest)));
            }

            // Beside the plotting area too, at its left and right edges, every row shows the
            // gradient at its height.
            for (int y = 0; y < alone.height(); ++y) {
                const double up = (alone.height() - (y + 0.5)) / alone.height();
                const QColor gradient = Between(expected.bottom, expected.top, up);
                for (int x : {0, alone.width() - 1})
                    QVERIFY2(Near(alone.pixelColor(x, y), gradient, 3),
                             qPrintable(expected.chart + Describe(alone.pixelColor(x, y))));
            }

            const QRect wall = chart->axisRect()->rect().translated(bounds.topLeft());
            const int area = wall.width() * wall.height();
            QVERIFY2(CountColour(image, wall, desktopColour) > area / 2, expected.chart);
            QVERIFY2(CountColour(image, wall, redSeriesColour) > 0, expected.chart);
            QVERIFY2(CountColour(image, wall, yellowSeriesColour) > 0, expected.chart);
        }
    }

    void commaSeparatorRunsBothMethods()
    {
        Start();
        Click("Button1");
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
        QCOMPARE(Text("Edit11"), QString("82"));
        for (const char* series : yellowSeries)
            QCOMPARE(PointCount(series), 82u);
        for (const char* series : redSeries)
            QCOMPARE(PointCount(series), 0u);

        Click("Button3");
        QCOMPARE(Text("Edit6"), eulerStep);
        QCOMPARE(Text("Edit9"), QString("36480"));
        for (const char* series : redSeries)
            QCOMPARE(PointCount(series), 36480u);
        QCOMPARE(errorBoxes->boxes.size(), 0u);

        // The record waits in the file's buffer until the window closes.
        QCOMPARE(KoefFile(), std::string());
        QVERIFY(form->close());
        QCOMPARE(KoefFile(), eulerRecord);
    }

    void pointSeparatorRejectsTheCommaDefaults()
    {
        localeName = "en_US.UTF-8";
        Start();
        for (const char* button : {"Button3", "Button1"}) {
            Click(button);
            QCOMPARE(errorBoxes->boxes.size(), 1u);
            const ShownBox box = errorBoxes->boxes.front();
            QCOMPARE(box.text, QString("'0,1' is not a valid floating point value."));
            QCOMPARE(box.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.buttonCount, 1);
            QVERIFY(box.okButton);
            errorBoxes->boxes.clear();
        }
        for (const char* series : allSeries)
            QCOMPARE(PointCount(series), 0u);

        const ParamsFields withPoints = DefaultFields(".");
        Type("Edit1", QString::fromStdString(withPoints.a));
        Type("Edit3", QString::fromStdString(withPoints.qn));
        Type("Edit4", QString::fromStdString(withPoints.Emax));
        Type("Edit10", QString::fromStdString(withPoints.dt));
        Click("Button1");
        Click("Button3");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList());
        QCOMPARE(Text("Edit8"), QString("0.24390243902439"));
        QCOMPARE(Text("Edit6"), QString("0.000548245614035088"));
    }

    void theReadOrderDecidesWhichErrorShows()
    {
        Start();
        Type("Edit2", "");
        Type("Edit7", "2O");
        Click("Button3");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList{"'' is not a valid floating point value."});

        Type("Edit2", "4");
        Click("Button3");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList{"'2O' is not a valid integer value."});
        QCOMPARE(Text("Edit6"), QString());

        Click("Button1");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList());
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
    }

    void aChangedSystemSettingTakesEffectAtTheNextConversion()
    {
        localeName = "C";
        Start();
        Click("Button1");
        QCOMPARE(errorBoxes->TakeTexts().size(), 1);

        localeName = "de_DE.UTF-8";
        QEvent localeChange(QEvent::LocaleChange);
        QApplication::sendEvent(qApp, &localeChange);
        Click("Button1");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList());
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
    }

    void clearEmptiesTheCurvesAndResultsOnly()
    {
        Start();
        Click("Button1");
        Click("Button3");
        Find<QCheckBox>("CheckBox2")->setChecked(false);
        form->SetProgress(40);

        Click("Button2");
        QVERIFY(form->isVisible());
        for (const char* series : allSeries)
            QCOMPARE(PointCount(series), 0u);
        for (const char* edit : {"Edit6", "Edit8", "Edit9", "Edit11"})
            QCOMPARE(Text(edit), QString());
        QCOMPARE(Text("Edit1").toStdString(), DefaultFields(",").a);
        QVERIFY(!Find<QCheckBox>("CheckBox2")->isChecked());
        QCOMPARE(Find<TProgressBar>("ProgressBar1")->Position(), 40);

        Find<QCheckBox>("CheckBox2")->setChecked(true);
        Click("Button1");
        QCOMPARE(PointCount("Series2"), 82u);
    }

    void twoEulerRunsWithoutClearing()
    {
        Start();
        Click("Button3");
        Click("Button3");
        // The second run's points follow the first's; it starts again from the initial state, on
        // a line of its own, in every chart; the chart's CSV holds every point in order.
        const SeriesPoints& points = Find<TLineSeries>("Series1")->Points();
        QCOMPARE(points.Size(), 2 * 36480u);
        QCOMPARE(points[36480].x, points[0].x);
        QCOMPARE(points[36480].y, points[0].y);
        QCOMPARE(Text("Edit9"), QString("36480"));
        for (const char* series : {"Series1", "Series5", "Series9", "Series13"}) {
            const SeriesPoints& of = Find<TLineSeries>(series)->Points();
            QVERIFY2(of.PartStartsWithin(36480, 36480), series);
            QVERIFY2(!of.PartStartsWithin(1, 36479) && !of.PartStartsWithin(36481, 72959), series);
        }
        const QString csv = folder.filePath("two runs.csv");
        QVERIFY(Find<TChart>("Chart1")->SaveCsv(csv));
        QFile rows(csv);
        QVERIFY(rows.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = rows.readAll().split('\n');
        QCOMPARE(lines.size(), 1 + 2 * 36480 + 1);  // the header, the rows, and after the last
        QCOMPARE(lines[1].split(',').mid(1), lines[1 + 36480].split(',').mid(1));
        QFile::remove(csv);
    }

    void plotSwitchOffLeavesTheCurvesAndFillsTheResults()
    {
        Start();
        QTest::mouseClick(Find("CheckBox2"), Qt::LeftButton);
        QVERIFY(!Find<QCheckBox>("CheckBox2")->isChecked());
        Click("Button1");
        Click("Button3");
        for (const char* series : allSeries)
            QCOMPARE(PointCount(series), 0u);
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
        QCOMPARE(Text("Edit11"), QString("82"));
        QCOMPARE(Text("Edit6"), eulerStep);
        QCOMPARE(Text("Edit9"), QString("36480"));
    }

    void progressBar()
    {
        Start();
        TProgressBar* bar = Find<TProgressBar>("ProgressBar1");
        form->SetProgress(101);
        QCOMPARE(bar->Position(), 100);
        form->SetProgress(-3);
        QCOMPARE(bar->Position(), 0);

        Click("Button1");
        QCOMPARE(bar->Position(), 0);

        // A run that overflows in its tenth interval, at 11 %.
        Type("Edit1", "-0,1");
        Click("Button1");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList{"Floating point overflow."});
        QCOMPARE(bar->Position(), 11);
        // Assistive technology reads the same.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QCOMPARE(accessible->valueInterface()->currentValue().toInt(), 11);
        QCOMPARE(accessible->text(QAccessible::Value), QString("11%"));
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
        QCOMPARE(Text("Edit11"), QString("82"));
        QCOMPARE(PointCount("Series2"), 82u + 21u);
    }

    // On the screen the bar looks like the designed bar (a style sheet's) at every position, up
    // and down. A new position is painted before SetProgress returns, and nothing but the bar.
    void progressBarPaintsAtOnceAsDesigned()
    {
        Start();
        const TProgressBar* bar = Find<TProgressBar>("ProgressBar1");
        QProgressBar designed;
        designed.setFont(bar->font());
        designed.resize(bar->size());
        designed.setTextVisible(false);
        designed.setStyleSheet(
            "QProgressBar { border: 1px inset rgb(128, 128, 128);"
            " background-color: white; }"
            " QProgressBar::chunk { background-color: palette(highlight); }");
        PaintCounter paints;
        form->installEventFilter(&paints);
        for (QWidget* widget : form->findChildren<QWidget*>())
            widget->installEventFilter(&paints);

        const auto onScreen = [&] {
            return form->screen()
                ->grabWindow(form->winId(), bar->x(), bar->y(), bar->width(), bar->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };

        std::vector<int> positions;
        for (int position = 0; position <= 100; ++position)
            positions.push_back(position);
        positions.insert(positions.end(), {37, 3, 99, 0, 250, -5, 60, 60});
        for (int position : positions) {
            const int shown = std::clamp(position, 0, 100);
            const bool changes = shown != bar->Position();
            paints.counts.clear();
            form->SetProgress(position);
            QCOMPARE(paints.counts.size(), changes ? 1u : 0u);
            if (changes)
                QCOMPARE(paints.counts[bar], 1);
            designed.setValue(shown);
            QCOMPARE(onScreen(), designed.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        // Painted whole, as when the window is uncovered.
        Find("ProgressBar1")->repaint();
        QCOMPARE(onScreen(), designed.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    void aRunBeyondThePointMemoryStopsAndKeepsItsPoints()
    {
        pointMemory = 1000 * 17;  // a thousand points
        Start();
        Click("Button1");
        QCOMPARE(PointCount("Series2"), 82u);
        Click("Button3");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList{"Out of memory."});
        QCOMPARE(PointCount("Series1") + PointCount("Series5") + PointCount("Series9") +
                     PointCount("Series13"),
                 1000u - 4 * 82);
        QCOMPARE(PointCount("Series2"), 82u);
        QCOMPARE(Text("Edit6"), QString());
        QCOMPARE(Text("Edit9"), QString());

        // The clear action gives the room back.
        Click("Button2");
        Click("Button1");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList());
        QCOMPARE(PointCount("Series2"), 82u);
    }

    void appendPointConvertsToDoubles()
    {
        Start();
        form->SetInsertionOrder(Series::Series1);
        for (auto [x, y] : {std::pair{1e400L, 1.0L}, {1.0L, -1e400L}}) {
            QVERIFY_THROWS_EXCEPTION(EOverflow, form->AppendPoint(Series::Series1, x, y));
            QCOMPARE(PointCount("Series1"), 0u);
        }
        // Below the smallest double: a denormal or zero, without an error.
        form->AppendPoint(Series::Series1, 1e-320L, 1e-400L);
        const ChartPoint point = Find<TLineSeries>("Series1")->Points()[0];
        QCOMPARE(point.x, 1e-320);
        QCOMPARE(point.y, 0.0);
    }

    // A block of sub-steps goes in as its points would one by one: up to a value beyond the
    // doubles, which fails after the points before it.
    void appendSubStepsFailsWhereOneByOneWould()
    {
        Start();
        for (Series series : eulerSeries.All())
            form->SetInsertionOrder(series);
        const std::vector<SubStepPoints> block{
            {0.25L, 4, 4.5L, 1, 99}, {0.5L, 3.5L, 1e400L, 2, 98}, {0.75L, 3, 5, 3, 97}};
        std::size_t taken = 0;
        QVERIFY_THROWS_EXCEPTION(EOverflow, form->AppendSubSteps(eulerSeries, block, taken));
        QCOMPARE(taken, 1u);
        QCOMPARE(PointCount("Series1"), 2u);
        for (const char* series : {"Series5", "Series9", "Series13"})
            QCOMPARE(PointCount(series), 1u);
        const ChartPoint phase = Find<TLineSeries>("Series9")->Points()[0];
        QCOMPARE(phase.x, 4.5);
        QCOMPARE(phase.y, 4.0);
        const ChartPoint speed = Find<TLineSeries>("Series1")->Points()[1];
        QCOMPARE(speed.x, 0.5);
        QCOMPARE(speed.y, 3.5);
    }

    void contextRequestOnButton2Closes_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("right click") << false;
        QTest::newRow("context-menu key") << true;
    }

    void contextRequestOnButton2Closes()
    {
        QFETCH(bool, keyboard);
        Start();
        Click("Button3");
        Click("Button2");
        QVERIFY(form->isVisible());

        // The close action ends the event loop, although the window is a tool window.
        QTimer::singleShot(0, form.get(), [this, keyboard] {
            keyboard ? ContextKeyOnButton2() : RightClickButton2();
        });
        QCOMPARE(EventLoopUntilTheProgramEnds(10), 0);
        QVERIFY(!form->isVisible());
        QCOMPARE(KoefFile(), eulerRecord);
    }

    void aTerminationSignalKeepsTheRecords_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aTerminationSignalKeepsTheRecords()
    {
        QFETCH(int, signal);
        Start();
        Click("Button3");
        QCOMPARE(KoefFile(), std::string());
        QTimer::singleShot(0, [signal] { kill(getpid(), signal); });
        QCOMPARE(EventLoopUntilTheProgramEnds(10), 0);
        QCOMPARE(KoefFile(), eulerRecord);
        QVERIFY(!form->isVisible());
        QCOMPARE(errorBoxes->boxes.size(), 0u);
    }

    // Asked to end while the coefficient file cannot take its last records: the program ends all
    // the same, and says why on standard error.
    void aTerminationWhoseFinishFailsStillEnds()
    {
        Start();
        Click("Button3");
        fileSystem->failingWrites = 1;
        std::ostringstream said;
        std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
        QTimer::singleShot(0, [] { kill(getpid(), SIGTERM); });
        const int ended = EventLoopUntilTheProgramEnds(10);
        std::cerr.rdbuf(standardError);
        QCOMPARE(ended, 0);
        QCOMPARE(said.str(), std::string("I/O error 112.\n"));
        QVERIFY(!form->isVisible());
        QCOMPARE(errorBoxes->boxes.size(), 0u);
    }

    void theProgramEndsCleanlyOnSigterm()
    {
        const pid_t program = StartProgram();
        // The coefficient file appears once the window is made.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath("koef.txt")), 10000);
        kill(program, SIGTERM);
        QCOMPARE(test::Wait(program, 10), 0);
    }

    // Escape stops a run at once. What it drew stays, the result fields keep the first run's
    // texts, the bar returns to 0, and the stopped run writes no record. A click on Button2
    // meanwhile is dropped, not kept for later.
    void escapeStopsARun()
    {
        Start();
        Click("Button3");
        Type("Edit4", "0,0000001");  // seconds of sub-steps, drawn interval by interval
        QWidget* button2 = Find("Button2");
        // The run has drawn points: seen in the window's thread, which the run lets look.
        std::atomic<bool> drawing = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout,
                [&] { drawing = drawing || PointCount("Series1") > 36480u; });
        watch.start(10);
        std::chrono::steady_clock::time_point pressed;
        std::thread user([&] {
            while (!drawing)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const QPointF centre = button2->rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    button2, new QMouseEvent(type, centre, button2->mapToGlobal(centre),
                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            pressed = std::chrono::steady_clock::now();
            QCoreApplication::postEvent(Find("Button3"),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
        });
        Click("Button3");
        const auto stopped = std::chrono::steady_clock::now();
        user.join();
        // At its next look, 25 ms apart; the run would go on for seconds.
        QVERIFY(stopped - pressed < std::chrono::milliseconds(500));
        QCOMPARE(errorBoxes->boxes.size(), 0u);
        QCOMPARE(Text("Edit6"), eulerStep);
        QCOMPARE(Text("Edit9"), QString("36480"));
        QCOMPARE(Find<TProgressBar>("ProgressBar1")->Position(), 0);
        const std::size_t drawn = PointCount("Series1");
        QVERIFY(drawn > 36480u);
        QCoreApplication::processEvents();
        QCOMPARE(PointCount("Series1"), drawn);

        // The window is as before: the next run goes to its end.
        Type("Edit4", QString::fromStdString(DefaultFields(",").Emax));
        Click("Button3");
        QCOMPARE(Text("Edit9"), QString("36480"));
        QVERIFY(form->close());
        QCOMPARE(KoefFile(), eulerRecord + eulerRecord);
    }

    // A field text that begins with a right-to-left mark, or holds right-to-left letters, does not
    // turn the message around: it reads from left to right, the quoted text first.
    void aRightToLeftFieldTextKeepsTheMessageInOrder()
    {
        Start();
        for (const QString& text : {QString(QChar(0x200F)) + "abc", QString::fromUtf8("אב1")}) {
            Find<QLineEdit>("Edit1")->setText(text);
            Click("Button1");
            const QStringList shown = errorBoxes->TakeTexts();
            QCOMPARE(shown.size(), 1);
            QVERIFY(shown.front().endsWith("' is not a valid floating point value."));
            QTextLayout layout(shown.front(), form->font());
            QTextOption option;
            option.setTextDirection(Qt::LayoutDirectionAuto);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(10000);
            layout.endLayout();
            QVERIFY(line.cursorToX(0) < line.cursorToX(shown.front().indexOf("is not")));
        }
    }

    // The records that the start before left in koef.txt are kept once, as koef.txt.1.
    void theRecordsOfTheStartBeforeAreKept()
    {
        {
            QFile earlier(folder.filePath("koef.txt"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(eulerRecord.data(), static_cast<qint64>(eulerRecord.size()));
        }
        Start();
        QCOMPARE(errorBoxes->boxes.size(), 0u);
        QCOMPARE(KoefFile(), std::string());
        QCOMPARE(ReadFile(folder.filePath("koef.txt.1")), eulerRecord);
        QVERIFY(form->close());
        QFile::remove(folder.filePath("koef.txt.1"));
    }

    void aTerminationSignalStopsARunWithinATrial()
    {
        Start();
        Click("Button3");
        // A tolerance that the first interval would refine for many minutes.
        Type("Edit4", "1E-14");
        std::thread signaller([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(getpid(), SIGTERM);
        });
        QTimer::singleShot(0, [this] { Click("Button3"); });
        QCOMPARE(EventLoopUntilTheProgramEnds(60), 0);
        signaller.join();
        QCOMPARE(errorBoxes->boxes.size(), 0u);
        // The stopped run shows no results; the record of the run before is on disk.
        QCOMPARE(Text("Edit6"), eulerStep);
        QCOMPARE(KoefFile(), eulerRecord);
    }

    // With Form1 not the active window (no window manager, or the focus elsewhere), the box
    // belongs to Form1 all the same, and pressing its OK button does not end the program.
    void anErrorBoxBelongsToTheWindowAndNeverEndsTheProgram()
    {
        Start();
        Type("Edit1", "x");
        QApplication::setActiveWindow(nullptr);
        // The click comes from the event loop, as a user's does.
        QTimer::singleShot(0, form.get(), [this] { Click("Button1"); });
        QCOMPARE(EventLoopUntilTheProgramEnds(2), 1);
        QCOMPARE(errorBoxes->boxes.size(), 1u);
        QCOMPARE(errorBoxes->boxes.front().parent, QString("TForm1"));
        QVERIFY(form->isVisible());
    }

    // Asked to end before the event loop runs: while the box of a failed start is open. The
    // signal waits, blocked, until the program is ready for it, so that it arrives at the start.
    void aStopRequestedWhileTheStartErrorIsShownEndsTheProgram()
    {
        QVERIFY(QDir(folder.path()).mkdir("koef.txt"));
        const pid_t program = StartProgram([] {
            sigset_t terminate;
            sigemptyset(&terminate);
            sigaddset(&terminate, SIGTERM);
            sigprocmask(SIG_BLOCK, &terminate, nullptr);
        });
        kill(program, SIGTERM);
        QCOMPARE(test::Wait(program, 10), 0);
        QVERIFY(QDir(folder.path()).rmdir("koef.txt"));
    }

    // Started with its standard descriptors closed, the program opens them on /dev/null, so that
    // none of its files takes their place.
    void closedStandardDescriptorsAreOpenedOnNothing()
    {
        const pid_t program = StartProgram([] {
            for (int descriptor = 0; descriptor <= 2; ++descriptor)
                close(descriptor);
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath("koef.txt")), 10000);
        const QString descriptors = "/proc/" + QString::number(program) + "/fd/";
        for (const char* descriptor : {"0", "1", "2"})
            QCOMPARE(QFile::symLinkTarget(descriptors + descriptor), QString("/dev/null"));
        kill(program, SIGTERM);
        QCOMPARE(test::Wait(program, 10), 0);
    }

    // A chart's points saved into a FIFO that nobody reads: a stop signal breaks off the wait,
    // and the program ends with its records written.
    void aStopEndsAChartSaveThatWaitsForAReader()
    {
        Start();
        Click("Button3");
        const QString fifo = folder.filePath("points.csv");
        QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        std::atomic<bool> saved = false;
        std::thread signaller([&saved, waiting = pthread_self()] {
            while (!saved) {
                pthread_kill(waiting, SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QTimer::singleShot(0, [&] {
            QVERIFY(!Find<TChart>("Chart1")->SaveCsv(fifo));
            saved = true;
        });
        QCOMPARE(EventLoopUntilTheProgramEnds(10), 0);
        saved = true;
        signaller.join();
        QCOMPARE(errorBoxes->boxes.size(), 0u);
        QCOMPARE(KoefFile(), eulerRecord);
        QFile::remove(fifo);
    }

    // Return and Enter click the focused button, as on the designed platform; Shift+F10 on
    // Button2 is a context request, as the Menu key is.
    void theButtonsKeys()
    {
        Start();
        Find("Button1")->setFocus();
        QTest::keyClick(Find("Button1"), Qt::Key_Return);
        QCOMPARE(Text("Edit11"), QString("82"));
        Find("Button3")->setFocus();
        QTest::keyClick(Find("Button3"), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(Text("Edit9"), QString("36480"));
        Find("Button2")->setFocus();
        QTest::keyClick(Find("Button2"), Qt::Key_Return);
        QCOMPARE(Text("Edit9"), QString());
        QVERIFY(form->isVisible());

        // A held key's repeats start no run: Return, Enter or Space held on a button clicks it
        // once, on its first press.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            Find("Button3")->setFocus();
            for (int repeat = 0; repeat < 3; ++repeat) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(Find("Button3"), &press);
                QApplication::sendEvent(Find("Button3"), &release);
            }
            QCOMPARE(Text("Edit9"), QString());
        }

        QTimer::singleShot(0, form.get(), [this] {
            QTest::keyClick(Find("Button2"), Qt::Key_F10, Qt::ShiftModifier);
        });
        QCOMPARE(EventLoopUntilTheProgramEnds(10), 0);
        QVERIFY(!form->isVisible());
    }

    // Each group box's etched frame has its top line through the middle of the caption, is drawn
    // on every side, and holds every control of the box below its caption.
    void groupBoxesFrameTheirControls()
    {
        Start();
        const QColor window = form->palette().color(QPalette::Window);
        for (QGroupBox* box : form->findChildren<QGroupBox*>()) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect frame = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                             QStyle::SC_GroupBoxFrame, box);
            const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, box);
            const char* name = qPrintable(box->objectName());
            // The top line within the caption's middle third.
            const int third = caption.height() / 3;
            QVERIFY2(
                caption.top() + third <= frame.top() && frame.top() <= caption.bottom() - third,
                name);
            const QImage image = box->grab().toImage();
            const int middle = frame.center().y();
            for (QPoint edge : {QPoint(frame.left(), middle), QPoint(frame.right(), middle),
                                QPoint(frame.center().x(), frame.bottom() - 1),
                                QPoint(frame.left() + 3, frame.top())})
                QVERIFY2(image.pixelColor(edge) != window, name);
            for (const QWidget* control : box->findChildren<QWidget*>()) {
                const QRect inside = frame.adjusted(2, 2, -2, -2);
                QVERIFY2(inside.contains(control->geometry()), qPrintable(control->objectName()));
                QVERIFY2(control->geometry().top() > caption.bottom(),
                         qPrintable(control->objectName()));
            }
        }
    }

    // Qt's own texts are Russian, as the rest of the window.
    void qtsDialogsSpeakRussian()
    {
        QVERIFY2(InstallQtTranslations(), "Debian's qt6-translations-l10n installs them");
        Start();
        QFileDialog dialog(form.get(), "Сохранить изображение");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.show();
        QStringList texts;
        for (const QPushButton* button :
             dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
            texts << button->text().remove(u'&');
        texts.sort();
        QCOMPARE(texts, (QStringList{"Отмена", "Сохранить"}));
    }

    void failedCloseKeepsTheWindowOpen()
    {
        Start();
        Click("Button3");
        fileSystem->failingWrites = 1;

        // The close box.
        form->windowHandle()->close();
        QCOMPARE(errorBoxes->boxes.size(), 1u);
        QCOMPARE(errorBoxes->boxes.front().text, QString("I/O error 112."));
        QVERIFY(errorBoxes->boxes.front().windowVisible);
        errorBoxes->boxes.clear();
        QVERIFY(form->isVisible());

        form->windowHandle()->close();
        QCOMPARE(errorBoxes->TakeTexts(), QStringList());
        QVERIFY(!form->isVisible());
        QCOMPARE(KoefFile(), std::string());
    }

    void failedCreationIsShownBeforeTheWindowOpens()
    {
        fileSystem->createFailure = 3;
        Start();
        QCOMPARE(errorBoxes->boxes.size(), 1u);
        QCOMPARE(errorBoxes->boxes.front().text, QString("Invalid filename."));
        QVERIFY(!errorBoxes->boxes.front().windowVisible);
        errorBoxes->boxes.clear();
        QVERIFY(form->isVisible());

        Click("Button3");
        QCOMPARE(errorBoxes->TakeTexts(), QStringList{"I/O error 103."});
        QCOMPARE(Text("Edit6"), QString());
        Click("Button1");
        QCOMPARE(Text("Edit8"), rungeKuttaStep);
        QVERIFY(form->close());
    }

    // The window description's field texts are the defaults that the runner and the tests use,
    // written with a comma.
    void theFieldsStartAtTheDefaults()
    {
        Start();
        const ParamsFields defaults = DefaultFields(",");
        const std::pair<const char*, const std::string*> fields[] = {
            {"Edit1", &defaults.a},    {"Edit2", &defaults.yn},   {"Edit3", &defaults.qn},
            {"Edit4", &defaults.Emax}, {"Edit5", &defaults.Tmax}, {"Edit10", &defaults.dt},
            {"Edit7", &defaults.f}};
        for (const auto& [edit, text] : fields)
            QCOMPARE(Text(edit).toStdString(), *text);
    }

    void aFixedSizeToolWindowAtItsDesignedPlace()
    {
        Start();
        QCOMPARE(form->windowTitle(), QString("Form1"));
        QCOMPARE(form->size(), QSize(887, 584));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->pos(), QPoint(425, 104));
        const Qt::WindowFlags flags = form->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    void everyCaptionFitsItsDesignedSize()
    {
        Start();
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            QCOMPARE(QFontInfo(label->font()).family(), QString("Liberation Sans Narrow"));
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        }
        for (const QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect text = button->style()->subElementRect(
                qobject_cast<const QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                       : QStyle::SE_PushButtonContents,
                &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= text.width(),
                     qPrintable(button->objectName()));
        }
        for (const QGroupBox* box : form->findChildren<QGroupBox*>())
            QVERIFY(box->fontMetrics().horizontalAdvance(box->title()) <= box->width());
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("programFile");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/phugoid"
                               << "phugoid";
        QTest::newRow("extension") << "/opt/PHUGOID.EXE"
                                   << "Phugoid";
        QTest::newRow("first point") << "/opt/Phugoid.Run.exe"
                                     << "Phugoid";
        QTest::newRow("not ASCII") << "/opt/ÉCLAIR.bin"
                                   << "Éclair";
    }

    void applicationTitle()
    {
        QFETCH(QString, programFile);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(programFile), title);
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
