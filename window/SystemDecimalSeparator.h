// The system's decimal separator, which the window's number fields use. It comes from the locale
// named in the environment (LC_ALL, then LC_NUMERIC, then LANG; the point when none names one), is
// read at start and read again whenever the application is told that the locale changed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace phugoid {

// The decimal separator of a locale name such as "ru_RU.UTF-8" or "de_CH@euro", UTF-8 encoded;
// "." for "C", "POSIX" and names that are not known.
std::string DecimalSeparatorOfLocale(std::string_view localeName);

class SystemDecimalSeparator {
public:
    // Looks up one environment variable; nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    static std::optional<std::string> ProcessEnvironment(const char* name);

    explicit SystemDecimalSeparator(Environment environment = ProcessEnvironment);

    const std::string& Current() const { return separator; }
    void Reload();

private:
    Environment environment;
    std::string separator;
};

}  // namespace phugoid
