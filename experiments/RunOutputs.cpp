/*
 * Pairs each Euler series with its Runge–Kutta counterpart under one chart title.
 */
#include "experiments/RunOutputs.h"

namespace phugoid {

const char* ChartTitle(Series series)
{
    switch (series) {
    case Series::Series1:
    case Series::Series2: return "Y(t)";
    case Series::Series5:
    case Series::Series6: return "Q(t)";
    case Series::Series9:
    case Series::Series10: return "fazovii portret";
    case Series::Series13:
    case Series::Series14: return "traektoria";
    }
    // Reached by the series without a case, such as Series3.
    return "";
}

}  // namespace phugoid
