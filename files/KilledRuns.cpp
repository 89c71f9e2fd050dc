#include "KilledRuns.h"

QStringList FinishKilledRuns()
{
    // Journals of rewrites in place, then the recorded temporaries.
    return {};
}
