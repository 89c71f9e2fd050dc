#include "KilledRuns.h"

#include "JournalReplay.h"
#include "MemoryFolder.h"
#include "RecordedTemporaries.h"

QStringList FinishKilledRuns()
{
    // Journals of rewrites in place, then the recorded temporaries.
    QStringList told = FinishRewritesInPlace();
    told << RemoveRecordedTemporaries();
    // The plain text of edits whose run was killed.
    told << RemoveKilledMemoryFolders();
    told.removeDuplicates(); // a state folder that cannot be opened, told once
    return told;
}
