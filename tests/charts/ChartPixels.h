// What the chart tests read off the pixels of a chart: colours near one another, the colour of a
// gradient part of the way, and how many pixels of an area have a colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cmath>
#include <cstdlib>

namespace phugoid::test {

inline bool Near(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

inline QString Describe(QColor colour)
{
    return QString("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The colour a share `t` of the way from `from` to `to`.
inline QColor Between(QColor from, QColor to, double t)
{
    const auto channel = [t](int a, int b) {
        return static_cast<int>(std::lround(a + t * (b - a)));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

inline int CountColour(const QImage& image, const QRect& area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

}  // namespace phugoid::test
