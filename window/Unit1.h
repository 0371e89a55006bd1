// The room window/: Form1 (this header, Unit1.ui its description) and its parts: the progress
// bar, the error box, the termination requests, the run's cancellation and the system's decimal
// separator. It uses Qt and every room below it: charts/, text/, experiments/, output/, runtime/.
// May use: Qt runtime/ core/ output/ experiments/ text/ charts/
//
// The main window Form1: the constants, the two method buttons, the clear button (whose context
// request closes the program), the plot switch, the result fields, four charts with the curves of
// both methods, and the progress bar. Its handlers frame the runs: they read the fields, call the
// experiment and write the results. The window is also what a run reports to (RunOutputs): the
// plot switch, the points of the curves and the progress.
//
// Every handler runs through RunHandler, so an error that leaves it is shown in the error box and
// the program goes on. While a run goes on, Escape stops it (RunCancellation.h): what it drew
// stays, the result fields keep what they showed, the progress bar returns to 0, and the Euler run
// writes no record. The controls, with their positions, captions and defaults, are the window
// description Unit1.ui.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "charts/TLineSeries.h"
#include "core/ExperimentParams.h"
#include "core/ModelState.h"
#include "experiments/RunOutputs.h"
#include "output/CoefficientFile.h"
#include "runtime/MemoryBudget.h"
#include "ui_Unit1.h"
#include "window/RunCancellation.h"
#include "window/SystemDecimalSeparator.h"
#include "window/TerminationRequests.h"

namespace phugoid {

class TForm1 : public QWidget, public RunOutputs, private Ui::TForm1 {
    Q_OBJECT

public:
    // The coefficient file lives in fileSystem; the decimal separator comes from environment.
    // The charts keep their points in at most pointMemory bytes: a run whose next point would
    // take them beyond stops with "Out of memory", keeping every point appended before.
    explicit TForm1(FileSystem& fileSystem,
                    SystemDecimalSeparator::Environment environment =
                        SystemDecimalSeparator::ProcessEnvironment,
                    std::size_t pointMemory = HalfTheAvailableMemory());

    // What a run reports through. The plot switch is asked often (by the Euler run at every
    // sub-step of its plotting pass, by the Runge–Kutta run once per interval); it answers from a
    // copy of the check box's state that follows each change of it.
    bool PlotSwitchOn() override { return plotSwitch; }
    void AppendPoint(Series series, Real x, Real y) override;
    void AppendSubSteps(const MethodSeries& series, std::span<const SubStepPoints> block,
                        std::size_t& taken) override;
    void SetProgress(std::int32_t percent) override;

    void SetInsertionOrder(Series series);
    void ClearSeries(Series series);

    // The program is asked to end from outside (TerminationRequests): the file is finished and
    // the program ends without asking anything, closing any open box or dialog; an error in
    // finishing goes to standard error.
    void Terminate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The buttons' keys as on the designed platform: Return and Enter click the focused button,
    // and Shift+F10 on Button2 is a context request, as the Menu key is. A held key's repeats are
    // ignored.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button3Click();
    void Button1Click();
    void Button2Click();
    void Button2ContextPopup();
    void FormCreate();
    void FormClose();

    // The slot through which an event runs its handler.
    std::function<void()> Handler(void (TForm1::*handler)());
    // The course of a run handler.
    void RunMethod(Method method);
    // The result fields of a method that the window runs, the effective step's and the step
    // total's; nothing for a method without a button here, whose series the window leaves out.
    struct ResultFields {
        QLineEdit* effectiveStep;
        QLineEdit* stepTotal;
    };
    std::optional<ResultFields> ResultFieldsOf(Method method) const;
    ExperimentParams ReadParams(Method method) const;
    TLineSeries& SeriesOf(Series target) const { return *series[static_cast<std::size_t>(target)]; }

    // The memory a stored point takes, level of detail included, rounded up.
    static constexpr std::size_t bytesPerPoint = 17;

    TerminationRequests termination;
    SystemDecimalSeparator decimalSeparator;
    std::size_t pointBudget;  // points
    std::size_t storedPoints = 0;
    bool plotSwitch = false;  // CheckBox2 checked
    CoefficientFile coefficientFile;
    ModelState model;  // the runs' record
    RunCancellation cancellation;
    QList<TChart*> charts;
    std::array<TLineSeries*, seriesCount> series{};  // by Series, of the methods run here
};

}  // namespace phugoid
