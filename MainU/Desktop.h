// What the window needs of the desktop around it: the program's icon, and Qt's
// own texts (the file picker, the fields' context menus) in Russian like the
// window's.
#pragma once

#include <QIcon>

// The icon theme's "ombrel" where the desktop has one, else the icon built into
// the program (the packaged drawing, rendered at the usual sizes).
QIcon ProgramIcon();

// Installs Qt's Russian translations into the running application, whatever
// the user's language: the window speaks only Russian, and a picker or menu in
// another language beside it would be a mix. Dates and sizes in the picker
// follow Russian usage too. False when the translations are not installed
// (Debian's qt6-translations-l10n); Qt then stays in English.
bool LoadQtTranslations();

// Called once at start-up, when the application exists and before the window
// is made: the translations, and the icon for every window the program opens,
// message boxes included.
void SetUpDesktop();
