#include "KilledRuns.h"

#include "JournalReplay.h"

QStringList FinishKilledRuns()
{
    // Journals of rewrites in place, then the recorded temporaries.
    QStringList told = FinishRewritesInPlace();
    return told;
}
