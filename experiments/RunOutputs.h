// The room experiments/: the Euler and Runge–Kutta runs, the oscillation analysis, and what a run
// reports through (this header). It uses core/, runtime/ and output/'s record output.
//
// What a run reports while it goes on: the plot switch, the points of its four curves and its
// progress. The window provides these; the headless runner and the tests provide plain sinks.
#pragma once

#include <cstdint>

#include "runtime/Real.h"

namespace phugoid {

// The eight line series, by the window's names: red for Euler, yellow for Runge–Kutta.
enum class Series { Series1, Series2, Series5, Series6, Series9, Series10, Series13, Series14 };

// The four series of one method, one per chart.
struct MethodSeries {
    Series speed;       // "Y(t)": time, speed
    Series angle;       // "Q(t)": time, angle
    Series phase;       // "fazovii portret": angle, speed
    Series flightPath;  // "traektoria": horizontal distance, height
};

inline constexpr MethodSeries eulerSeries{Series::Series1, Series::Series5, Series::Series9,
                                          Series::Series13};
inline constexpr MethodSeries rungeKuttaSeries{Series::Series2, Series::Series6, Series::Series10,
                                               Series::Series14};

// The title of the chart that shows a series.
const char* ChartTitle(Series series);

class RunOutputs {
public:
    virtual ~RunOutputs() = default;
    virtual bool PlotSwitchOn() = 0;
    // The chart side stores x and y as 64-bit doubles (ToDouble, x first).
    virtual void AppendPoint(Series series, Real x, Real y) = 0;
    virtual void SetProgress(std::int32_t percent) = 0;
};

}  // namespace phugoid
