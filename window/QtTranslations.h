// Qt's own texts in Russian, as the rest of the window: the file dialog's "Сохранить" and
// "Отмена", the error box's button. They come from Qt's translation qtbase_ru in Qt's
// translations folder (Debian's qt6-translations-l10n); where it is missing, Qt's dialogs stay in
// English and the program works all the same.
#pragma once

namespace phugoid {

// Installs the translation in the application; false when it could not be loaded.
bool InstallQtTranslations();

}  // namespace phugoid
