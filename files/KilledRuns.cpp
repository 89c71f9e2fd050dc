#include "KilledRuns.h"

#include "MemoryFolder.h"

QStringList FinishKilledRuns()
{
    QStringList messages;
    // Journals of rewrites in place, then the recorded temporaries.
    // The plain text of edits whose run was killed.
    messages << RemoveKilledMemoryFolders();
    return messages;
}
