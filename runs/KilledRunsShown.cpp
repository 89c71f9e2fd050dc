/*
 * Joins the texts FinishKilledRuns returns into one message, one per line.
 */
#include "KilledRunsShown.h"

#include "KilledRuns.h"

void ShowKilledRunsFinished(WindowOps& window)
{
    const QStringList told = FinishKilledRuns();
    if (!told.isEmpty())
        window.showMessage(told.join(QLatin1Char('\n')));
}
