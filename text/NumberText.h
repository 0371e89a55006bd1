// The room text/: the number text of the window's fields (this header), the reading of the input
// fields into a run's inputs (ReadParams.h), and a run's report as JSON, which the headless runner
// writes and the study reads (RunReport.h). Plain C++ on runtime/ and experiments/' inputs, no Qt:
// the window, the runner and the study share it.
// May use: runtime/ core/ExperimentParams.h core/Methods.h
//
// The window's number text: how field texts become numbers and results become field texts.
// Reals are written and read with a decimal separator given by the caller (one character, UTF-8
// encoded); nothing here depends on the C library's locale.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/Real.h"

namespace phugoid {

// Blanks (spaces only) around, an optional sign, digits with an optional separator, an optional
// exponent. EConvertError "'<text>' is not a valid floating point value" for anything else, and for
// values beyond the extended range.
Real ParseReal(std::string_view text, std::string_view decimalSeparator);

// Leading blanks, an optional sign, then decimal digits or hexadecimal digits after "$", "x", "X",
// "0x" or "0X". EConvertError "'<text>' is not a valid integer value" for anything else.
std::int32_t ParseInteger(std::string_view text);

// 15 significant digits, in fixed notation for magnitudes from 1E-4 up to below 1E15, otherwise
// in exponent notation ("5E-5", "1E15").
std::string FormatReal(Real value, std::string_view decimalSeparator);

std::string FormatInteger(std::int32_t value);

// The shortest text that reads back as the same 64-bit double, with a point: for the CSV files
// of chart points.
std::string ShortestText(double value);

// A double rounded to `precision` digits as printf's "%.*f" (fixed) or "%.*g" (general) writes it
// in the C locale, with a point whatever the locale: for the study's table and figure.
std::string RoundedText(double value, std::chars_format format, int precision);

}  // namespace phugoid
