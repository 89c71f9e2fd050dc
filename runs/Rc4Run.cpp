#include "Rc4Run.h"

void RC4FileRun(WindowOps& window)
{
    window.showMessage(QStringLiteral("not built yet"));
}
