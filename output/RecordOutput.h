// Where the Euler run's oscillation analysis hands its record: the amplitude, then the ratio.
#pragma once

#include "runtime/Real.h"

namespace phugoid {

class RecordOutput {
public:
    virtual ~RecordOutput() = default;
    virtual void AppendRecord(Real amplitude, Real ratio) = 0;
};

}  // namespace phugoid
