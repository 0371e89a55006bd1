#include "window/SystemDecimalSeparator.h"

#include <QLocale>
#include <QString>
#include <cstdlib>

namespace phugoid {

std::string DecimalSeparatorOfLocale(std::string_view localeName)
{
    // "language_TERRITORY.codeset@modifier": the codeset and the modifier do not change the number
    // format. Qt's own locale data answers for the rest, whatever locales the system has installed.
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return ".";
    const QLocale locale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return locale.decimalPoint().toStdString();
}

std::optional<std::string> SystemDecimalSeparator::ProcessEnvironment(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

SystemDecimalSeparator::SystemDecimalSeparator(Environment environment)
    : environment(std::move(environment))
{
    Reload();
}

void SystemDecimalSeparator::Reload()
{
    std::string localeName;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        localeName = environment(variable).value_or("");
        if (!localeName.empty())
            break;
    }
    separator = DecimalSeparatorOfLocale(localeName);
}

}  // namespace phugoid
