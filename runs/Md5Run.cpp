#include "Md5Run.h"

void MD5FileRun(WindowOps& window)
{
    window.showMessage(QStringLiteral("not built yet"));
}
