// A plot drawn into memory as the file it is saved as, so that the file can be written whole and
// every write checked: a PNG as QCustomPlot's savePng draws it, a PDF as its savePdf does.
#pragma once

#include <QByteArray>
#include <qcustomplot.h>

namespace phugoid {

// `scale` times width × height pixels.
QByteArray PngOf(QCustomPlot& plot, int width, int height, double scale = 1);
// A page of width × height points.
QByteArray PdfOf(QCustomPlot& plot, int width, int height);

}  // namespace phugoid
