#include "KilledRuns.h"

#include "TemporaryRecords.h"

QStringList FinishKilledRuns()
{
    // Journals of rewrites in place, then the recorded temporaries.
    RemoveRecordedTemporaries();
    return {};
}
