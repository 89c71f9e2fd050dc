#include "KilledRuns.h"

#include "JournalReplay.h"
#include "MemoryFolder.h"

QStringList FinishKilledRuns()
{
    // Journals of rewrites in place, then the recorded temporaries.
    QStringList told = FinishRewritesInPlace();
    // The plain text of edits whose run was killed.
    told << RemoveKilledMemoryFolders();
    return told;
}
