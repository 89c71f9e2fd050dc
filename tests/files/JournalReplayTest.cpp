// What a killed rewrite in place leaves, its journal, finished by the next run:
// written over its file only where the file is still the one it names, with
// a checksum that holds; removed where a kill cut it short; kept and told
// where its file is gone or was replaced. Random kills of whole runs, each
// followed by the next run, leave each file whole, old or new, and no journal
// with plain text in it.
#include "Journal.h"
#include "KilledRuns.h"
#include "LockHolder.h"
#include "Rc4Run.h"
#include "Rc4TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rc4test;

namespace {

// A state folder of the test's own, under $XDG_STATE_HOME.
class Journals : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        const char* was = std::getenv("XDG_STATE_HOME");
        saved_ = was ? QByteArray(was) : QByteArray();
        ::setenv("XDG_STATE_HOME", QFile::encodeName(pathOf(QStringLiteral("state"))).constData(), 1);
        ASSERT_TRUE(QDir().mkpath(state()));
        ASSERT_EQ(::chmod(QFile::encodeName(state()).constData(), 0700), 0);
    }
    void TearDown() override
    {
        if (saved_.isEmpty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", saved_.constData(), 1);
    }
    QString state() const { return pathOf(QStringLiteral("state/ombrel")); }
    // Each journal of a name of its own: a kept one is told once by its name.
    QString plant(const QByteArray& bytes)
    {
        const QString path = state() + QStringLiteral("/journal-Ab3dZ%1").arg(++planted_);
        EXPECT_TRUE(WriteFile(path, bytes, 0600));
        return path;
    }

private:
    QByteArray saved_;
    int planted_ = 0;
};

JournalRecord RecordOf(const QString& path, const QByteArray& content)
{
    const struct stat st = Lstat(path);
    JournalRecord record;
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.sizeBefore = st.st_size;
    record.sizeAfter = content.size();
    record.path = QFile::encodeName(path);
    record.content = content;
    const int fd = ::open(record.path.constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(BirthOf(fd, record.born), 0);
    ::close(fd);
    return record;
}

TEST_F(Journals, AJournalIsWrittenOverOnlyTheFileItNames)
{
    const QString path = pathOf(QStringLiteral("letter.txt"));
    const QByteArray old = RandomBytes(5000, 3);
    const QByteArray wanted = ReferenceEncrypted("key"_b, old);
    // Killed half way: the first part new, the rest old.
    const QByteArray mixed = wanted.left(2000) + old.mid(2000);
    const QString restored = QStringLiteral("файл «%1» восстановлен после прерванной работы").arg(path);
    struct Case {
        const char* name;
        std::function<QByteArray(const JournalRecord&)> journal; // its bytes, from the file's record
        std::function<void()> meanwhile = [] {};                 // done to the file after the kill
        bool applied = false;
        bool kept = false;
        QString told = {}; // a part of the message, when there is one
        std::function<void(const QString&)> holdJournal = nullptr;
        std::optional<LockHolder::Kind> holdFile = std::nullopt; // another program's lock on the file
    };
    const auto whole = [](const JournalRecord& r) { return JournalBytes(r); };
    const auto replace = [&] {
        EXPECT_TRUE(WriteFile(path + QStringLiteral(".new"), mixed));
        EXPECT_TRUE(QFile::remove(path) && QFile::rename(path + QStringLiteral(".new"), path));
    };
    const Case cases[] = {
        {.name = "the file as the kill left it", .journal = whole, .applied = true, .told = restored},
        {.name = "the file replaced meanwhile by another of the same name and bytes",
         .journal = whole,
         .meanwhile = replace,
         .kept = true,
         .told = QStringLiteral("заменили")},
        // An inode freed by a removal goes to the next file made (at once on
        // ext4): only when the file was made tells the two apart.
        // Where the file system keeps no birth times (ext3, NFS), the inode
        // alone tells a replaced file.
        {.name = "no birth time kept, and the file replaced meanwhile",
         .journal =
             [](JournalRecord r) {
                 r.born.reset();
                 return JournalBytes(r);
             },
         .meanwhile = replace,
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "the file locked by another program with flock",
         .journal = whole,
         .kept = true,
         .told = QStringLiteral("файл занят другой программой"),
         .holdFile = LockHolder::Flock},
        {.name = "the file locked by another program with a range lock",
         .journal = whole,
         .kept = true,
         .told = QStringLiteral("файл занят другой программой"),
         .holdFile = LockHolder::OpenFileDescription},
        {.name = "the file removed and another of the same bytes made at its name",
         .journal = whole,
         .meanwhile =
             [&] {
                 EXPECT_TRUE(QFile::remove(path));
                 EXPECT_TRUE(WriteFile(path, mixed));
             },
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "a journal of an earlier file on the same inode number",
         .journal =
             [](JournalRecord r) {
                 r.born = BirthTime{r.born ? r.born->seconds - 1 : 1, 0};
                 return JournalBytes(r);
             },
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "the file gone",
         .journal = whole,
         .meanwhile = [&] { QFile::remove(path); },
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "a symbolic link to the file now at its name",
         .journal = whole,
         .meanwhile =
             [&] {
                 EXPECT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
                 EXPECT_EQ(::symlink("letter.txt.moved", QFile::encodeName(path).constData()), 0);
             },
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "the file grown since",
         .journal = whole,
         .meanwhile =
             [&] {
                 QFile f(path);
                 EXPECT_TRUE(f.open(QIODevice::Append));
                 f.write(QByteArray(100, 'x'));
             },
         .kept = true,
         .told = QStringLiteral("заменили")},
        {.name = "a journal cut short",
         .journal = [](const JournalRecord& r) { return JournalBytes(r).chopped(700); }},
        {.name = "a journal one of whose bytes is wrong",
         .journal =
             [](const JournalRecord& r) {
                 QByteArray bytes = JournalBytes(r);
                 bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
                 return bytes;
             }},
        {.name = "an empty journal", .journal = [](const JournalRecord&) { return QByteArray(); }},
        {.name = "a journal a live run holds",
         .journal = whole,
         .kept = true,
         .holdJournal = [](const QString&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path + QStringLiteral(".moved"));
        QFile::remove(path);
        ASSERT_TRUE(WriteFile(path, mixed));
        const QString journal = plant(c.journal(RecordOf(path, wanted)));
        c.meanwhile();
        const QByteArray there = ReadFile(path);
        std::unique_ptr<LockHolder> holder;
        if (c.holdJournal)
            holder = std::make_unique<LockHolder>(journal, LockHolder::Flock);
        std::unique_ptr<LockHolder> fileHolder;
        if (c.holdFile)
            fileHolder = std::make_unique<LockHolder>(path, *c.holdFile);

        const QStringList told = FinishKilledRuns();
        EXPECT_TRUE(ReadFile(path) == (c.applied ? wanted : there));
        EXPECT_EQ(QFile::exists(journal), c.kept);
        if (c.told.isEmpty()) {
            EXPECT_EQ(told, QStringList());
        } else {
            ASSERT_EQ(told.size(), 1) << told.join(u'|').toStdString();
            EXPECT_TRUE(told.front().contains(c.told)) << told.front().toStdString();
            EXPECT_TRUE(c.applied || told.front().contains(journal)) << "the kept journal is not named";
            EXPECT_TRUE(c.applied || told.front().contains(QStringLiteral("журнал можно удалить")))
                << "the kept journal's way out is not told";
            // Told once: the next run of the same program says nothing more.
            EXPECT_EQ(FinishKilledRuns(), QStringList());
        }
        holder.reset();
        fileHolder.reset();
        QFile::remove(journal);
    }
}

// A journal holds its lock for as long as its rewrite runs: a run that starts
// meanwhile (the window's beside the command line's) leaves it and its file
// alone, whatever the file looks like then.
TEST_F(Journals, AJournalOfARewriteInProgressIsLeftAlone)
{
    const QString path = pathOf(QStringLiteral("letter.txt"));
    const QByteArray old = RandomBytes(5000, 4);
    const QByteArray wanted = ReferenceEncrypted("key"_b, old);
    ASSERT_TRUE(WriteFile(path, old));
    {
        Journal journal(RecordOf(path, wanted));
        // Half way through the rewrite.
        const QByteArray mixed = wanted.left(2000) + old.mid(2000);
        ASSERT_TRUE(WriteFile(path, mixed));
        EXPECT_EQ(FinishKilledRuns(), QStringList());
        EXPECT_TRUE(QFile::exists(QFile::decodeName(journal.path()))) << "the live journal was taken";
        EXPECT_TRUE(ReadFile(path) == mixed) << "the live journal was written over its file";
        journal.remove(false);
    }
}

// The window's run and the command line's tell the user before they start.
TEST_F(Journals, TheRunsTellWhatTheyFinished)
{
    const QString path = pathOf(QStringLiteral("letter.txt"));
    const QByteArray plain = RandomBytes(700, 5);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    const QString restored = QStringLiteral("файл «%1» восстановлен после прерванной работы").arg(path);

    ASSERT_TRUE(WriteFile(path, encrypted.left(300) + plain.mid(300)));
    plant(JournalBytes(RecordOf(path, encrypted)));
    FakeWindow window = WindowFor(path, QStringLiteral("key"));
    RC4FileRun(window);
    // Finished first, then the run decrypts the whole encrypted file.
    EXPECT_EQ(window.messages, QStringList{restored});
    EXPECT_TRUE(ReadFile(path) == plain);
    // Nothing but the folder of the records of temporary files, empty.
    EXPECT_EQ(Entries(state()), QStringList{QStringLiteral("temporaries")});
    EXPECT_EQ(Entries(state() + QStringLiteral("/temporaries")), QStringList());
}

// Whether to keep the files of the random kills on a RAM disk: its syncs cost
// nothing, so that a few thousand runs take seconds.
QString FastFolder()
{
    return ::access("/dev/shm", W_OK | X_OK) == 0 ? QStringLiteral("/dev/shm") : QString();
}

// A hard-linked file, so rewritten in place, run on by children killed at
// random moments; after each, what any run does first. Each run turns the file
// the other way, so both ways are killed in turn.
TEST_F(Journals, RandomKillsLeaveEveryFileWholeAndNoPlainTextInAJournal)
{
    const QString fast = FastFolder();
    QTemporaryDir place(fast.isEmpty() ? dir() + QStringLiteral("/kills-XXXXXX")
                                       : fast + QStringLiteral("/ombrel-kills-XXXXXX"));
    ASSERT_TRUE(place.isValid());
    const QString stateHome = place.filePath(QStringLiteral("state"));
    ::setenv("XDG_STATE_HOME", QFile::encodeName(stateHome).constData(), 1);
    const QString stateFolder = stateHome + QStringLiteral("/ombrel");
    const QString path = place.filePath(QStringLiteral("a.txt"));
    const QString other = place.filePath(QStringLiteral("b.txt"));
    const QByteArray plain = RandomBytes(64 * 1024, 41);
    const QByteArray encrypted = ReferenceEncrypted("key"_b, plain);
    const QByteArray piece = plain.mid(30000, 256);
    ASSERT_TRUE(WriteFile(path, plain));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);

    const auto trial = [&](std::chrono::microseconds killAfter) {
        const auto started = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            FakeWindow window = WindowFor(path, QStringLiteral("key"));
            RC4FileRun(window);
            ::_exit(window.messages.isEmpty() ? 0 : 1);
        }
        if (killAfter.count() >= 0) {
            ::usleep(static_cast<useconds_t>(killAfter.count()));
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::make_pair(status, std::chrono::steady_clock::now() - started);
    };
    const auto [undisturbed, took] = trial(std::chrono::microseconds(-1));
    ASSERT_TRUE(WIFEXITED(undisturbed) && WEXITSTATUS(undisturbed) == 0);
    ASSERT_TRUE(ReadFile(other) == encrypted);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 3 / 2;

    const char* asked = std::getenv("OMBREL_KILLS");
    const int kills = asked ? std::max(100, std::atoi(asked)) : 2000;
    std::mt19937 random(43);
    int wholeOld = 0;
    int wholeNew = 0;
    int restored = 0;
    int early = 0;
    int late = 0;
    for (int n = 0; n < kills; ++n) {
        SCOPED_TRACE(testing::Message() << "kill " << n);
        const QByteArray was = ReadFile(path);
        const int status =
            trial(std::chrono::microseconds(random() % static_cast<unsigned>(span.count() + 1))).first;
        for (const QString& name : Entries(stateFolder))
            ASSERT_FALSE(ReadFile(stateFolder + QLatin1Char('/') + name).contains(piece))
                << "a journal holds plain text";
        // What the next run, of any kind, does first.
        for (const QString& message : FinishKilledRuns()) {
            ASSERT_TRUE(message.contains(QStringLiteral("восстановлен после прерванной работы")))
                << message.toStdString();
            ++restored;
        }
        const QByteArray now = ReadFile(path);
        ASSERT_TRUE(now == plain || now == encrypted) << "the file holds neither its old nor its new content";
        ASSERT_TRUE(ReadFile(other) == now);
        ASSERT_EQ(Entries(stateFolder), QStringList());
        ASSERT_EQ(Entries(place.path()),
                  (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("state")}));
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            ASSERT_TRUE(now != was);
        }
        const bool changed = now != was;
        ++(changed ? wholeNew : wholeOld);
        // The spread follows the machine, as for the rename's kills.
        ++(changed ? late : early);
        if (early + late == 16) {
            if (late == 0)
                span *= 2;
            else if (early == 0)
                span = std::max(span / 2, std::chrono::microseconds(1));
            early = late = 0;
        }
    }
    std::printf("[ kills ] %d in place: %d left the file as it was, %d made it new; %d finished by the next "
                "run\n",
                kills, wholeOld, wholeNew, restored);
    EXPECT_GT(wholeOld, 0);
    EXPECT_GT(wholeNew, 0);
    EXPECT_GT(restored, 0) << "no kill fell between the journal and its removal";
}

} // namespace
