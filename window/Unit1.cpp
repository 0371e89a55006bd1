#include "window/Unit1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>
#include <iostream>

#include "experiments/Experiment.h"
#include "runtime/Cores.h"
#include "text/NumberText.h"
#include "text/ReadParams.h"
#include "window/ErrorBox.h"

namespace phugoid {

namespace {

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

// The charts' drawing held while it lives (TChart::HoldDrawing).
class DrawingHeld {
public:
    explicit DrawingHeld(const QList<TChart*>& charts) : charts(charts)
    {
        for (TChart* chart : charts)
            chart->HoldDrawing(true);
    }
    ~DrawingHeld()
    {
        for (TChart* chart : charts)
            chart->HoldDrawing(false);
    }
    DrawingHeld(const DrawingHeld&) = delete;
    DrawingHeld& operator=(const DrawingHeld&) = delete;

private:
    const QList<TChart*>& charts;
};

QString FieldText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TForm1::TForm1(FileSystem& fileSystem, SystemDecimalSeparator::Environment environment,
               std::size_t pointMemory)
    : decimalSeparator(std::move(environment)),
      pointBudget(pointMemory / bytesPerPoint),
      coefficientFile(fileSystem, coefficientFilePath)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The program ends through the close action or a stop request only, never because a box or
    // dialog closed while no other window counts for Qt (a tool window does not).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    move(property("screenPosition").toPoint());
    charts = findChildren<TChart*>();
    for (TChart* chart : charts)
        chart->SetActionHandler(
            [this](const std::function<void()>& action) { return RunHandler(this, action); });
    for (const SeriesEntry& entry : seriesTable) {
        if (!ResultFieldsOf(entry.method))
            continue;
        TLineSeries*& each = series[static_cast<std::size_t>(entry.series)];
        each = findChild<TLineSeries*>(entry.name);
        if (!each)
            qFatal("The window description has no %s", entry.name);
    }

    connect(Button3, &QPushButton::clicked, this, Handler(&TForm1::Button3Click));
    connect(Button1, &QPushButton::clicked, this, Handler(&TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, Handler(&TForm1::Button2Click));
    connect(Button2, &QWidget::customContextMenuRequested, this,
            Handler(&TForm1::Button2ContextPopup));
    for (QPushButton* button : {Button1, Button2, Button3})
        button->installEventFilter(this);
    plotSwitch = CheckBox2->isChecked();
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool checked) { plotSwitch = checked; });
    connect(&termination, &TerminationRequests::requested, this, &TForm1::Terminate);

    RunHandler(this, [this] { FormCreate(); });
}

std::function<void()> TForm1::Handler(void (TForm1::*handler)())
{
    return [this, handler] { RunHandler(this, [this, handler] { (this->*handler)(); }); };
}

void TForm1::AppendPoint(Series target, Real x, Real y)
{
    const double pointX = ToDouble(x);
    const double pointY = ToDouble(y);
    if (storedPoints >= pointBudget) [[unlikely]]
        throw Exception("Out of memory");
    SeriesOf(target).Append(pointX, pointY);
    ++storedPoints;
}

void TForm1::AppendSubSteps(const MethodSeries& target, std::span<const SubStepPoints> block,
                            std::size_t& taken)
{
    TLineSeries& speed = SeriesOf(target.speed);
    TLineSeries& angle = SeriesOf(target.angle);
    TLineSeries& phase = SeriesOf(target.phase);
    TLineSeries& flightPath = SeriesOf(target.flightPath);
    // A block that would reach beyond the budget, or a value beyond the doubles, goes point by
    // point from there, to stop at the point that fails.
    const bool fits = 4 * block.size() <= pointBudget - storedPoints;
    for (const SubStepPoints& points : block) {
        SubStepDoubles doubles;
        if (!fits || !ToDoubles(points, doubles)) {
            RunOutputs::AppendSubSteps(target, block.subspan(taken), taken);
            return;
        }
        speed.Append(doubles.t, doubles.Y);
        angle.Append(doubles.t, doubles.Q);
        phase.Append(doubles.Q, doubles.Y);
        flightPath.Append(doubles.X, doubles.H);
        storedPoints += 4;
        ++taken;
    }
}

void TForm1::SetProgress(std::int32_t percent) { ProgressBar1->SetPosition(percent); }

void TForm1::SetInsertionOrder(Series target) { SeriesOf(target).SetOrder(ValueOrder::loNone); }

void TForm1::ClearSeries(Series target)
{
    storedPoints -= SeriesOf(target).Points().Size();
    SeriesOf(target).Clear();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!RunHandler(this, [this] { FormClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    // A tool window's close does not end the event loop by itself.
    QCoreApplication::quit();
}

void TForm1::Terminate()
{
    try {
        FormClose();
    } catch (const std::exception& error) {
        std::cerr << MessageAsShown(error) << '\n';
    }
    hide();
    // Every event loop ends, that of an open box or dialog too, and also before the main loop
    // has started (where quit would do nothing).
    QCoreApplication::exit(0);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // A held key clicks a button once, on its first press: its repeats would start run after run.
    if (keyEvent && static_cast<const QKeyEvent*>(event)->isAutoRepeat())
        return true;
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    auto* button = static_cast<QPushButton*>(watched);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier) {
        button->click();
        return true;
    }
    if (button == Button2 && key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        emit Button2->customContextMenuRequested(Button2->rect().center());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        decimalSeparator.Reload();
    QWidget::changeEvent(event);
}

void TForm1::Button3Click() { RunMethod(Method::Euler); }

void TForm1::Button1Click() { RunMethod(Method::RungeKutta); }

void TForm1::Button2Click()
{
    for (const SeriesEntry& entry : seriesTable)
        if (ResultFieldsOf(entry.method))
            ClearSeries(entry.series);
    for (QLineEdit* resultField : {Edit6, Edit8, Edit9, Edit11})
        resultField->setText(QString());
}

void TForm1::Button2ContextPopup() { close(); }

void TForm1::FormCreate() { coefficientFile.Recreate(); }

void TForm1::FormClose() { coefficientFile.Finish(); }

std::optional<TForm1::ResultFields> TForm1::ResultFieldsOf(Method method) const
{
    switch (method) {
    case Method::Euler: return ResultFields{Edit6, Edit9};
    case Method::RungeKutta: return ResultFields{Edit8, Edit11};
    case Method::Heun:
    case Method::DormandPrince: return std::nullopt;
    }
    return std::nullopt;
}

void TForm1::RunMethod(Method method)
{
    const ResultFields fields = *ResultFieldsOf(method);
    // A run's points follow those of the runs before in each series, on a line of their own.
    for (Series each : phugoid::SeriesOf(method).All()) {
        SetInsertionOrder(each);
        SeriesOf(each).StartPart();
    }
    const ExperimentParams params = ReadParams(method);
    const ExperimentResult result = [&] {
        // Escape stops the run, which input reaches meanwhile; the charts are drawn once it has
        // ended, as before.
        const DrawingHeld held(charts);
        RunCancellation::During running(cancellation);
        // A second thread walks ahead of the refinement while this one makes the points.
        RunLimits limits;
        limits.threads = UsefulThreads();
        limits.stop = &running.Stop();
        try {
            return RunExperiment(model, method, params, *this, coefficientFile, limits);
        } catch (const RunStopped&) {
            SetProgress(0);
            throw;
        }
    }();
    fields.effectiveStep->setText(
        FieldText(FormatReal(result.effectiveStep, decimalSeparator.Current())));
    fields.stepTotal->setText(FieldText(FormatInteger(result.stepTotal)));
    SetProgress(0);
}

ExperimentParams TForm1::ReadParams(Method method) const
{
    const ParamsFields fields{TextOf(Edit1), TextOf(Edit2),  TextOf(Edit3), TextOf(Edit4),
                              TextOf(Edit5), TextOf(Edit10), TextOf(Edit7)};
    return phugoid::ReadParams(method, fields, decimalSeparator.Current());
}

}  // namespace phugoid
