// Every file call a run makes, failed once each: the run reports the failure
// and leaves the chosen file, an older backup and the scratch place as they
// were, or (where the failure cannot matter any more) finishes as if nothing
// had happened. Never a half file, never silence.
//
// Each scenario is first run once with the fault library listing its calls.
// That list is the matrix: call k is then failed in a run of its own, with EIO,
// with ENOSPC where a full disk can show, and for reads and writes with a short
// transfer and for reads with an early end. The list follows the code, so a
// run that gains or loses a call gains or loses its rows by itself.
//
// What may happen when call k fails is decided by where the call stands:
//   - a short read or write is no error at all: the run must go on and end as
//     the undisturbed run did;
//   - after the rename that puts the new bytes under the chosen file's name,
//     the run has done its work: it must report success, with the whole new
//     file (a report of failure would invite a second click, which undoes the
//     first); only the folder's sync, which keeps the renames over a power
//     loss, must then be reported all the same, the run completed;
//   - syncing a directory otherwise, reserving room ahead (fallocate), opening an
//     unnamed temporary file (a named one can take its place), reading the
//     mount table (which tells a share's rules) and closing a
//     descriptor that was only read from may fail without harm: the run
//     either reports it as below or ends exactly as the undisturbed run did;
//   - any other failure must be reported: a message, the run not completed
//     (the RC4 run keeps the path in its field; the MD5 run shows no digest),
//     the chosen file and the backup byte for byte and in owner, mode and
//     extended attributes as before, and nothing new in the file's folder or
//     in the scratch place ($TMPDIR).
// An early end (a read that returns 0) is failed only where the reader knows
// how much is to come; the MD5 run reads the chosen file to its end, whatever
// its size said, so an early end there is just a shorter file.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char** environ;

namespace {

// Cases that fail today, by the name the matrix gives them, with the fault of
// the run behind them: empty the list as they are mended. A listed case that
// holds, or that the runs no longer give rise to, is reported, so that the
// list does not go stale; a case that fails and is not listed fails the test.
struct KnownFailure {
    const char* why;
    std::vector<const char*> names;
};
const std::vector<KnownFailure> kKnownFailures = {};

const char* KnownFailureWhy(const QString& name)
{
    for (const KnownFailure& k : kKnownFailures)
        for (const char* n : k.names)
            if (name == QString::fromUtf8(n))
                return k.why;
    return nullptr;
}

enum class Kind { Rc4, Md5 };

struct Scenario {
    const char* name;
    Kind kind;
    qsizetype size;
    bool encrypted;       // the file starts as one the RC4 run encrypted
    bool backup;          // CheckBox1
    bool olderBackup;     // a .bak from before is there
    bool linked = false;  // the file has a second name, so it is rewritten in place
    long slowWriteUs = 0; // every write waits this long, as on a slow disk
};

// Sizes over several of the RC4 run's cipher pieces and the MD5 run's staging
// pieces (256 KiB), with a tail that fills neither.
const Scenario kScenarios[] = {
    {"rc4_encrypt_backup", Kind::Rc4, 40'000, false, true, true},
    {"rc4_encrypt", Kind::Rc4, 40'000, false, false, false},
    {"rc4_decrypt", Kind::Rc4, 40'013, true, true, true},
    {"md5", Kind::Md5, 700 * 1024 + 123, false, false, false},
    // With a second name: rewritten in place behind a journal, which holds the
    // encrypted side only.
    {"rc4_encrypt_in_place", Kind::Rc4, 40'000, false, true, true, true},
    {"rc4_decrypt_in_place", Kind::Rc4, 40'013, true, false, false, true},
    // Large enough to be staged on a thread of its own, ahead of the digest.
    {"md5_staged_ahead", Kind::Md5, 3 * 1024 * 1024 + 123, false, false, false},
    // Staged on its own thread, but so slowly that the digest keeps up with
    // it: the staging's last calls (closing and removing the scratch file and
    // its folder) come while the digest waits for them.
    {"md5_digest_keeps_up", Kind::Md5, 1024 * 1024 + 123, false, false, false, false, 20'000},
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

const char kKey[] = "ключ-key-7";
const char kFileName[] = "letter.txt";

std::string S(const QString& text)
{
    return text.toStdString();
}

// ---- one driver run

struct Outcome {
    bool exited = false; // normally, with status 0
    QString status;      // how it ended otherwise
    QStringList messages;
    QString fileText;
    QString keyText;
    bool armed = false;
    int leakedDescriptors = -1;
    long waits = 0;
    QString errors; // its standard error, for the report
};

QString Unflatten(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            ++i;
            out += text[i] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

Outcome RunDriver(const QStringList& arguments, const std::map<std::string, std::string>& settings,
                  const QString& outputStem)
{
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : settings)
        environment[name] = value;
    // A sanitized driver wants its run time first; the preloaded library is
    // in front of it, which is harmless here.
    std::string& asan = environment["ASAN_OPTIONS"];
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{OMBREL_FAULTS_DRIVER};
    for (const QString& a : arguments)
        argStrings.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const QByteArray outPath = QFile::encodeName(outputStem + QStringLiteral(".out"));
    const QByteArray errPath = QFile::encodeName(outputStem + QStringLiteral(".err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        outcome.status =
            QStringLiteral("could not start: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return outcome;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.status = WIFEXITED(status) ? QStringLiteral("exit status %1").arg(WEXITSTATUS(status))
                                       : QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    outcome.errors = QString::fromUtf8(ReadFile(QFile::decodeName(errPath))).left(2000);
    const QStringList lines =
        QString::fromUtf8(ReadFile(QFile::decodeName(outPath))).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString item = line.left(space);
        const QString text = space < 0 ? QString() : Unflatten(line.mid(space + 1));
        if (item == QLatin1String("message"))
            outcome.messages << text;
        else if (item == QLatin1String("fileText"))
            outcome.fileText = text;
        else if (item == QLatin1String("keyText"))
            outcome.keyText = text;
        else if (item == QLatin1String("armed"))
            outcome.armed = text == QLatin1String("1");
        else if (item == QLatin1String("descriptors"))
            outcome.leakedDescriptors = text.toInt();
        else if (item == QLatin1String("waits"))
            outcome.waits = text.toLong();
    }
    return outcome;
}

// ---- the calls, as the fault library lists them

struct Call {
    long index = 0;
    QString function;
    QString path;
    QString path2;
    QString what;  // how a descriptor was opened; "dir" for a directory
    qint64 ns = 0; // when it came, on the monotonic clock
};

std::vector<Call> ReadCalls(const QString& logPath)
{
    std::vector<Call> calls;
    for (const QString& line : QString::fromUtf8(ReadFile(logPath)).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 6)
            continue;
        calls.push_back({f[0].toLong(), f[1], f[2], f[3], f[4], f[5].toLongLong()});
    }
    return calls;
}

// The index of the first of the calls that which matches, 0 when none does.
long FirstCall(const std::vector<Call>& calls, const std::function<bool(const Call&)>& which)
{
    const auto at = std::find_if(calls.begin(), calls.end(), which);
    return at == calls.end() ? 0L : at->index;
}

// The index of the last of the calls made before call before that which
// matches, 0 when none does.
long LastCallBefore(const std::vector<Call>& calls, const std::function<bool(const Call&)>& which,
                    long before)
{
    long found = 0;
    for (const Call& c : calls)
        if (c.index < before && which(c))
            found = c.index;
    return found;
}

bool Has(const Call& call, const char* tag)
{
    return call.what.split(QLatin1Char(',')).contains(QLatin1String(tag));
}

bool IsOneOf(const QString& function, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return function == QLatin1String(n); });
}

bool IsOpen(const Call& c)
{
    return IsOneOf(c.function, {"open", "open64", "openat", "openat64"});
}

bool IsRead(const Call& c)
{
    return IsOneOf(c.function, {"read", "pread", "pread64"});
}

bool IsWrite(const Call& c)
{
    return IsOneOf(c.function, {"write", "pwrite", "pwrite64", "copy_file_range"});
}

bool IsReservation(const Call& c)
{
    return IsOneOf(c.function, {"fallocate", "fallocate64", "posix_fallocate", "posix_fallocate64"});
}

bool IsRename(const Call& c)
{
    return IsOneOf(c.function, {"rename", "renameat", "renameat2"});
}

// ENOSPC where a full disk shows: writes, reservations, extended attributes
// (which may need a block of their own), and syncing or closing a file written
// to (delayed allocation reports it there).
bool CanBeFull(const Call& c)
{
    return IsWrite(c) || IsReservation(c) || c.function == QLatin1String("fsetxattr") ||
           (IsOneOf(c.function, {"fsync", "fdatasync", "close"}) && Has(c, "written"));
}

bool IsDirectorySync(const Call& c)
{
    if (IsOpen(c))
        return Has(c, "directory");
    return IsOneOf(c.function, {"fsync", "fdatasync", "close"}) && Has(c, "dir");
}

// Closing a descriptor that was only read from cannot lose anything: what it
// gave is already in memory.
bool IsCloseAfterReading(const Call& c)
{
    return c.function == QLatin1String("close") && !Has(c, "written") && !Has(c, "dir");
}

// Listing a folder: only the run's own records and scratch places are ever
// listed, each as housekeeping that may fail without harm.
bool IsListing(const Call& c)
{
    return IsOneOf(c.function, {"opendir", "fdopendir", "getdents64"});
}

// Which share a file lies on is read from the mount table; where it cannot
// be read, the run goes as on a local disk.
bool IsMountTable(const Call& c)
{
    return c.path.endsWith(QLatin1String("/mountinfo"));
}

// Asking the system to start writing a file out: only a hint, where it is not
// the backup's own bytes on their way to disk before the backup takes a name.
bool IsWriteback(const Call& c)
{
    return c.function == QLatin1String("sync_file_range");
}

bool IsSync(const Call& c)
{
    return IsOneOf(c.function, {"fsync", "fdatasync", "sync_file_range"});
}

// Whether path names a temporary file beside its target.
bool IsTemporary(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("/\\.[^/]+\\.ombrel-[A-Za-z0-9]{6}$"));
    return pattern.match(path).hasMatch();
}

// A record goes only once the temporary file it names is gone (renamed over
// its target, or removed): a record removed first would leave, to a kill in
// between, a temporary file that nothing finds. A record is made before the
// name it records, so a temporary file named belongs to the last record made
// that has none yet. failed: the call the run was made to fail, which named
// nothing.
QStringList RecordsOutliveTheirTemporaries(const std::vector<Call>& calls, const QString& records,
                                           long failed)
{
    QStringList problems;
    std::map<QString, QString> named; // a record's path, and its temporary's while that stands
    std::vector<QString> waiting;     // records made, their temporary not yet named
    for (const Call& c : calls) {
        if (c.index == failed)
            continue;
        if (IsOpen(c) && Has(c, "creat") && c.path.startsWith(records)) {
            waiting.push_back(c.path);
        } else if ((c.function == QLatin1String("linkat") && IsTemporary(c.path2)) ||
                   (IsOpen(c) && Has(c, "creat") && IsTemporary(c.path))) {
            if (!waiting.empty()) {
                named[waiting.back()] = c.function == QLatin1String("linkat") ? c.path2 : c.path;
                waiting.pop_back();
            }
        } else if (IsRename(c) || IsOneOf(c.function, {"unlink", "unlinkat"})) {
            for (auto& [record, temporary] : named)
                if (temporary == c.path)
                    temporary = IsRename(c) && IsTemporary(c.path2) ? c.path2 : QString();
            if (!IsRename(c) && c.path.startsWith(records)) {
                const auto it = named.find(c.path);
                if (it != named.end() && !it->second.isEmpty())
                    problems << QStringLiteral("the record %1 was removed while %2 stood (call %3)")
                                    .arg(c.path, it->second)
                                    .arg(c.index);
                std::erase(waiting, c.path);
                if (it != named.end())
                    named.erase(it);
            }
        }
    }
    return problems;
}

bool IsUnnamedTemporary(const Call& c)
{
    return IsOpen(c) && Has(c, "tmpfile");
}

// ---- files and what they look like

struct FileState {
    bool exists = false;
    QByteArray bytes;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    QByteArray attributes; // every extended attribute, ACLs included, by name

    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path)
{
    FileState state;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return state;
    state.exists = true;
    state.uid = st.st_uid;
    state.gid = st.st_gid;
    state.mode = st.st_mode & 07777;
    state.bytes = ReadFile(path);
    char names[4096];
    const ssize_t length = ::llistxattr(native.constData(), names, sizeof names);
    QList<QByteArray> sorted;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1)
        sorted << QByteArray(names + at);
    std::sort(sorted.begin(), sorted.end());
    for (const QByteArray& name : sorted) {
        char value[4096];
        const ssize_t size = ::lgetxattr(native.constData(), name.constData(), value, sizeof value);
        state.attributes += name + '=' + QByteArray(value, size > 0 ? size : 0).toHex() + ';';
    }
    return state;
}

QString Describe(const FileState& s)
{
    if (!s.exists)
        return QStringLiteral("absent");
    return QStringLiteral("%1 bytes, md5 %2, %3:%4 %5, attributes %6")
        .arg(s.bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(s.bytes, QCryptographicHash::Md5).toHex()))
        .arg(s.uid)
        .arg(s.gid)
        .arg(s.mode, 4, 8, QLatin1Char('0'))
        .arg(s.attributes.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(s.attributes));
}

// Everything under a directory, hidden names and subdirectories included.
QStringList Tree(const QString& directory)
{
    QStringList names;
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(directory).relativeFilePath(it.next());
    names.sort();
    return names;
}

struct Snapshot {
    FileState file;
    FileState backup;
    QStringList folder;   // the chosen file's folder
    QStringList scratch;  // $TMPDIR
    FileState linked;     // the file's second name, where it has one
    QStringList journals; // the files in the state folder
};

// The files under a folder, and none of its folders.
QStringList FilesUnder(const QString& directory)
{
    QStringList files;
    for (const QString& name : Tree(directory))
        if (QFileInfo(directory + QLatin1Char('/') + name).isFile())
            files << name;
    return files;
}

// One case's own place: the chosen file's folder and a private $TMPDIR.
struct Place {
    QString root;
    QString folder() const { return root + QStringLiteral("/dir"); }
    QString tmp() const { return root + QStringLiteral("/tmp"); }
    QString file() const { return folder() + QLatin1Char('/') + QLatin1String(kFileName); }
    QString backup() const { return file() + QStringLiteral(".bak"); }
    QString linked() const { return folder() + QStringLiteral("/other-name.txt"); }
    // $XDG_STATE_HOME: where the journal of a rewrite in place goes.
    QString stateHome() const { return root + QStringLiteral("/state"); }
    QString state() const { return stateHome() + QStringLiteral("/ombrel"); }
    // The records of temporary files that are about to take a name.
    QString records() const { return state() + QStringLiteral("/temporaries"); }

    Snapshot snapshot() const
    {
        return {StateOf(file()), StateOf(backup()), Tree(folder()),
                Tree(tmp()),     StateOf(linked()), FilesUnder(state())};
    }
};

// A POSIX ACL in the kernel's own form: owner rw, user 1234 none, group r,
// mask r, others none. Set as an attribute, so that no ACL library is needed.
QByteArray AccessAcl()
{
    QByteArray acl;
    const auto u16 = [&](quint16 v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
    const auto u32 = [&](quint32 v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    u32(2); // version
    const quint32 undefined = 0xFFFFFFFF;
    u16(0x01), u16(06), u32(undefined); // user::rw-
    u16(0x02), u16(00), u32(1234);      // user:1234:---
    u16(0x04), u16(04), u32(undefined); // group::r--
    u16(0x10), u16(04), u32(undefined); // mask::r--
    u16(0x20), u16(00), u32(undefined); // other::---
    return acl;
}

// The file as the user has it: someone else's (when run as root, so that the
// owner has to be carried over), mode 0640, with an ACL and a user attribute
// where the file system takes them; an older backup beside it if asked for.
void MakeFixture(const Place& place, const Scenario& scenario, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(place.folder()));
    ASSERT_TRUE(QDir().mkpath(place.tmp()));
    // The state folder of a user who has run the program before: its records
    // are looked at first.
    ASSERT_TRUE(QDir().mkpath(place.records()));
    for (const QString& folder : {place.state(), place.records()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const auto write = [](const QString& path, const QByteArray& bytes, mode_t mode) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << S(path);
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        const QByteArray native = QFile::encodeName(path);
        ASSERT_EQ(::chmod(native.constData(), mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        }
        const QByteArray acl = AccessAcl();
        (void)::setxattr(native.constData(), "system.posix_acl_access", acl.constData(),
                         static_cast<std::size_t>(acl.size()), 0);
        (void)::setxattr(native.constData(), "user.ombrel.test", "kept", 4, 0);
    };
    write(place.file(), content, 0640);
    if (scenario.linked) {
        ASSERT_EQ(::link(QFile::encodeName(place.file()).constData(),
                         QFile::encodeName(place.linked()).constData()),
                  0);
    }
    if (scenario.olderBackup)
        write(place.backup(), RandomBytes(1234, 99), 0600);
}

// ---- one case

struct Case {
    const Scenario* scenario;
    long index;   // the call to fail, from 1
    QString how;  // EIO, ENOSPC, short, zero
    Call call;    // as recorded
    QString name; // how the report names it
    // Told: what killed runs left could not be looked at, which is reported,
    // and the run goes on as undisturbed. DoneReported: the run completes,
    // with the whole new file, and says what may still be lost.
    enum class Allowed { Error, Success, Either, Told, DoneReported } allowed;
    bool recordMayStay = false; // the call removes a record, which the next run removes when it stays
};

struct Verdict {
    QString name;
    QStringList problems; // empty when the case holds
};

QStringList ArgumentsFor(const Scenario& scenario, const Place& place)
{
    if (scenario.kind == Kind::Md5)
        return {QStringLiteral("md5"), place.file()};
    return {QStringLiteral("rc4"), place.file(), QString::fromUtf8(kKey),
            scenario.backup ? QStringLiteral("1") : QStringLiteral("0")};
}

// The fault library listing the calls of a run in place into log.
std::map<std::string, std::string> ShimSettings(const Scenario& scenario, const Place& place,
                                                const QString& log)
{
    std::map<std::string, std::string> settings{
        {"LD_PRELOAD", OMBREL_FAULTS_SHIM},
        {"TMPDIR", QFile::encodeName(place.tmp()).toStdString()},
        {"XDG_STATE_HOME", QFile::encodeName(place.stateHome()).toStdString()},
        {"OMBREL_FAULTS_LOG", QFile::encodeName(log).toStdString()}};
    if (scenario.slowWriteUs > 0)
        settings["OMBREL_FAULTS_SLOW_WRITE_US"] = std::to_string(scenario.slowWriteUs);
    return settings;
}

QString Normalized(QString path, const Place& place)
{
    static const QRegularExpression random(QStringLiteral("ombrel-[A-Za-z0-9]{6}"));
    static const QRegularExpression record(QStringLiteral("temporary-[A-Za-z0-9]{6}"));
    static const QRegularExpression journal(QStringLiteral("journal-[A-Za-z0-9]{6}"));
    static const QRegularExpression unnamed(QStringLiteral("/#[0-9]+"));
    static const QRegularExpression process(QStringLiteral("^/proc/[0-9]+/"));
    if (path == place.root)
        return QStringLiteral("<root>");
    path.replace(place.root + QLatin1Char('/'), QString());
    path.replace(random, QStringLiteral("ombrel-XXXXXX"));
    path.replace(journal, QStringLiteral("journal-XXXXXX"));
    path.replace(record, QStringLiteral("temporary-XXXXXX"));
    path.replace(unnamed, QStringLiteral("/#N"));
    path.replace(process, QStringLiteral("/proc/self/"));
    return path;
}

// What the undisturbed run did, against which the disturbed ones are judged.
struct Reference {
    Snapshot before;
    Snapshot after;
    QString digest; // the MD5 run's
    std::vector<Call> calls;
    Place place;
};

QStringList Compare(const char* what, const FileState& got, const FileState& want)
{
    if (got == want)
        return {};
    return {QStringLiteral("%1 is %2, should be %3").arg(QLatin1String(what), Describe(got), Describe(want))};
}

QStringList CompareNames(const char* what, const QStringList& got, const QStringList& want)
{
    if (got == want)
        return {};
    return {QStringLiteral("%1 holds [%2], should hold [%3]")
                .arg(QLatin1String(what), got.join(QStringLiteral(", ")), want.join(QStringLiteral(", ")))};
}

QStringList AsError(const Scenario& scenario, const Place& place, const Outcome& outcome, const Snapshot& now,
                    const Reference& reference, bool recordMayStay = false)
{
    QStringList problems;
    if (outcome.messages.isEmpty())
        problems << QStringLiteral("no message: the failure was silent");
    if (scenario.kind == Kind::Rc4 && outcome.fileText != place.file())
        problems << QStringLiteral("the run completed (FileEdit emptied)");
    if (scenario.kind == Kind::Md5 && !outcome.keyText.isEmpty())
        problems << QStringLiteral("a digest (%1) stands beside the error").arg(outcome.keyText);
    const Snapshot& before = reference.before;
    problems << Compare("the file", now.file, before.file) << Compare("the .bak", now.backup, before.backup)
             << Compare("its second name", now.linked, before.linked)
             << CompareNames("the folder", now.folder, before.folder)
             << CompareNames("$TMPDIR", now.scratch, before.scratch);
    if (!recordMayStay)
        problems << CompareNames("the state folder", now.journals, {});
    return problems;
}

QStringList AsSuccess(const Scenario& scenario, const Outcome& outcome, const Snapshot& now,
                      const Reference& reference, bool recordMayStay = false)
{
    QStringList problems;
    if (!outcome.messages.isEmpty())
        problems << QStringLiteral("reported: %1").arg(outcome.messages.join(QStringLiteral(" | ")));
    if (!outcome.fileText.isEmpty())
        problems << QStringLiteral("the run did not complete (FileEdit kept)");
    if (scenario.kind == Kind::Md5 && outcome.keyText != reference.digest)
        problems << QStringLiteral("digest %1, should be %2").arg(outcome.keyText, reference.digest);
    const Snapshot& after = reference.after;
    problems << Compare("the file", now.file, after.file) << Compare("the .bak", now.backup, after.backup)
             << Compare("its second name", now.linked, after.linked)
             << CompareNames("the folder", now.folder, after.folder)
             << CompareNames("$TMPDIR", now.scratch, after.scratch);
    if (!recordMayStay)
        problems << CompareNames("the state folder", now.journals, {});
    return problems;
}

Verdict RunCase(const Case& c, const Reference& reference, const QString& root, const QByteArray& content)
{
    Verdict verdict{c.name, {}};
    const Scenario& scenario = *c.scenario;
    // The same length of path as the recorded run, so that nothing in the run
    // differs but the failure.
    const Place place{root};
    MakeFixture(place, scenario, content);
    const QString log = root + QStringLiteral("/calls");
    std::map<std::string, std::string> settings = ShimSettings(scenario, place, log);
    settings["OMBREL_FAULTS_FAIL"] = std::to_string(c.index);
    settings["OMBREL_FAULTS_HOW"] = S(c.how);
    const Outcome outcome =
        RunDriver(ArgumentsFor(scenario, place), settings, root + QStringLiteral("/driver"));
    if (!outcome.exited) {
        verdict.problems
            << QStringLiteral("the driver ended abnormally (%1): %2").arg(outcome.status, outcome.errors);
        return verdict;
    }
    // The run must have come to the same call by the same way.
    const std::vector<Call> calls = ReadCalls(log);
    const auto at =
        std::find_if(calls.begin(), calls.end(), [&](const Call& k) { return k.index == c.index; });
    if (at == calls.end() || at->function != c.call.function ||
        Normalized(at->path, place) != Normalized(c.call.path, reference.place)) {
        verdict.problems
            << QStringLiteral("the run did not reach the same call %1 as when recorded").arg(c.index);
        return verdict;
    }

    verdict.problems << RecordsOutliveTheirTemporaries(calls, place.records(), c.index);
    const Snapshot now = place.snapshot();
    if (outcome.leakedDescriptors != 0)
        verdict.problems
            << QStringLiteral("%1 descriptors more open after the run").arg(outcome.leakedDescriptors);
    const QStringList asError = AsError(scenario, place, outcome, now, reference, c.recordMayStay);
    const QStringList asSuccess = AsSuccess(scenario, outcome, now, reference, c.recordMayStay);
    switch (c.allowed) {
    case Case::Allowed::Error:
        verdict.problems << asError;
        break;
    case Case::Allowed::Success:
        verdict.problems << asSuccess;
        break;
    case Case::Allowed::Either:
        if (!asError.isEmpty() && !asSuccess.isEmpty())
            verdict.problems << (outcome.messages.isEmpty() ? asSuccess : asError);
        break;
    case Case::Allowed::Told: {
        if (outcome.messages.isEmpty())
            verdict.problems << QStringLiteral("no message: the failure was silent");
        Outcome quiet = outcome;
        quiet.messages.clear();
        verdict.problems << AsSuccess(scenario, quiet, now, reference, c.recordMayStay);
        break;
    }
    case Case::Allowed::DoneReported:
        if (outcome.messages.size() != 1 || !outcome.messages[0].contains(QStringLiteral("питания")))
            verdict.problems << QStringLiteral("not reported as done but maybe not on disk: [%1]")
                                    .arg(outcome.messages.join(QStringLiteral(" | ")));
        verdict.problems << asSuccess.filter(QRegularExpression(QStringLiteral("^(?!reported: )")));
        break;
    }
    return verdict;
}

// ---- the matrix

class FaultMatrix : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override { ASSERT_TRUE(base_.isValid()); }

    QString root(const QString& name) const
    {
        // Every case's root has the same length, so that paths in the runs do too.
        return base_.path() + QLatin1Char('/') + name;
    }

    QByteArray content(const Scenario& scenario)
    {
        if (!scenario.encrypted)
            return RandomBytes(scenario.size, 7);
        // An encrypted file as the run itself makes one, undisturbed.
        const Place place{root(QStringLiteral("encrypt-first"))};
        const QByteArray plain = RandomBytes(scenario.size - 13, 7);
        EXPECT_TRUE(QDir().mkpath(place.folder()));
        QFile file(place.file());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plain);
        file.close();
        const Outcome outcome =
            RunDriver({QStringLiteral("rc4"), place.file(), QString::fromUtf8(kKey), QStringLiteral("0")}, {},
                      place.root + QStringLiteral("/driver"));
        EXPECT_TRUE(outcome.exited && outcome.messages.isEmpty()) << S(outcome.messages.join(u'|'));
        const QByteArray encrypted = ReadFile(place.file());
        EXPECT_TRUE(encrypted.startsWith("#$#"));
        EXPECT_EQ(encrypted.size(), scenario.size);
        return encrypted;
    }

    // The scenario's run left alone under the fault library, its calls listed:
    // what the disturbed runs are judged against.
    Outcome recordUndisturbed(const Scenario& scenario, const QByteArray& fileContent, const QString& name,
                              Reference& reference)
    {
        reference.place = Place{root(name)};
        MakeFixture(reference.place, scenario, fileContent);
        reference.before = reference.place.snapshot();
        const QString log = reference.place.root + QStringLiteral("/calls");
        const Outcome clean =
            RunDriver(ArgumentsFor(scenario, reference.place),
                      {{"LD_PRELOAD", OMBREL_FAULTS_SHIM},
                       {"TMPDIR", QFile::encodeName(reference.place.tmp()).toStdString()},
                       {"XDG_STATE_HOME", QFile::encodeName(reference.place.stateHome()).toStdString()},
                       {"OMBREL_FAULTS_LOG", QFile::encodeName(log).toStdString()}},
                      reference.place.root + QStringLiteral("/driver"));
        reference.after = reference.place.snapshot();
        reference.digest = clean.keyText;
        reference.calls = ReadCalls(log);
        return clean;
    }

    QTemporaryDir base_;
};

// Runs each(i) for every i below count, on a few threads: each case is a run
// of a program of its own, in a place of its own.
void InParallel(std::size_t count, const std::function<void(std::size_t)>& each)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            each(i);
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
}

std::vector<Case> CasesFor(const Scenario& scenario, const Reference& reference)
{
    std::vector<Case> cases;
    const Place& place = reference.place;
    const QString chosen = place.file();
    // Where the new bytes take the file's name; in place, where the first byte
    // of the file is overwritten, and where it is synced. Encrypting, the
    // journal holds the new content, and from the first byte on any failure
    // ends with the whole new file; decrypting, it holds the old, which a
    // failure before the sync puts back.
    long commit = 0;
    long touched = 0;
    for (const Call& c : reference.calls) {
        if (scenario.kind == Kind::Rc4 && IsRename(c) && c.path2 == chosen && commit == 0)
            commit = c.index;
        if (scenario.linked && IsWrite(c) && c.path == chosen && touched == 0)
            touched = c.index;
        if (scenario.linked && touched != 0 && c.function == QLatin1String("fsync") && c.path == chosen &&
            commit == 0)
            commit = scenario.encrypted ? c.index : touched - 1;
    }
    // The calls that look for what killed runs left, before the chosen file.
    long housekeeping = 0;
    for (const Call& c : reference.calls) {
        if (c.path == chosen)
            break;
        if (c.path.startsWith(place.stateHome()))
            housekeeping = c.index;
    }

    // A record's removal after its file is renamed or gone: a record that
    // stays names nothing, and the next run removes it.
    const auto isRecordRemoval = [&](const Call& c) {
        return c.path.startsWith(place.records()) && IsOneOf(c.function, {"unlink", "close"});
    };

    std::map<QString, int> seen;
    for (const Call& call : reference.calls) {
        QString label = call.function + QLatin1Char('(') + Normalized(call.path, place);
        if (!call.path2.isEmpty())
            label += QStringLiteral(" -> ") + Normalized(call.path2, place);
        label += QLatin1Char(')');
        label += QStringLiteral("#%1").arg(++seen[label]);

        QStringList hows{QStringLiteral("EIO")};
        if (CanBeFull(call))
            hows << QStringLiteral("ENOSPC");
        if (IsRead(call) || IsWrite(call))
            hows << QStringLiteral("short");
        if ((IsRead(call) && !(scenario.kind == Kind::Md5 && call.path == chosen)) || IsWrite(call))
            hows << QStringLiteral("zero");

        for (const QString& how : hows) {
            Case::Allowed allowed = Case::Allowed::Error;
            // The sync of the folder that the renames were made into.
            if (!scenario.linked && commit != 0 && call.index > commit && IsDirectorySync(call) &&
                call.function != QLatin1String("close") && call.path == place.folder())
                allowed = Case::Allowed::DoneReported;
            else if (how == QLatin1String("short") || (commit != 0 && call.index > commit))
                allowed = Case::Allowed::Success;
            else if (call.index <= housekeeping)
                allowed = Case::Allowed::Told;
            else if (IsDirectorySync(call) || IsReservation(call) || IsUnnamedTemporary(call) ||
                     IsCloseAfterReading(call) || IsListing(call) || isRecordRemoval(call) ||
                     IsMountTable(call) || IsWriteback(call))
                allowed = Case::Allowed::Either;
            cases.push_back({&scenario, call.index, how, call,
                             QLatin1String(scenario.name) + QLatin1Char(' ') + label + QLatin1Char(' ') + how,
                             allowed, isRecordRemoval(call)});
        }
    }
    return cases;
}

// What is synced before what, as the undisturbed run makes its calls: the
// backup's bytes are on their way to disk before the file takes the backup's
// name (a power loss could otherwise leave a .bak of zeros), and a journal is
// synced, and its folder, before the file's first byte is overwritten (or a
// power loss could lose the journal while the file is half rewritten).
TEST_P(FaultMatrix, SyncsComeBeforeWhatTheyGuard)
{
    const Scenario& scenario = GetParam();
    if (scenario.kind != Kind::Rc4)
        GTEST_SKIP() << "the digest rewrites nothing";
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    Reference reference;
    const Outcome clean = recordUndisturbed(scenario, fileContent, QStringLiteral("syncs"), reference);
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    const Place& place = reference.place;
    const std::vector<Call>& calls = reference.calls;
    if (scenario.backup && !scenario.encrypted && !scenario.linked) {
        const long linked = FirstCall(calls, [&](const Call& c) {
            return c.function == QLatin1String("linkat") && c.path2.startsWith(place.folder() + "/.") &&
                   c.path2.contains(QStringLiteral(".bak.ombrel-"));
        });
        ASSERT_GT(linked, 0) << "the file was not linked at the backup's hidden name";
        EXPECT_GT(LastCallBefore(
                      calls, [&](const Call& c) { return IsSync(c) && c.path == place.file(); }, linked),
                  0)
            << "the file's bytes were not sent to disk before it took the backup's name";
    }
    if (scenario.linked) {
        const long touched =
            FirstCall(calls, [&](const Call& c) { return IsWrite(c) && c.path == place.file(); });
        ASSERT_GT(touched, 0);
        const long journalSynced = LastCallBefore(
            calls,
            [&](const Call& c) {
                return c.function == QLatin1String("fsync") && c.path.startsWith(place.state() + "/journal-");
            },
            touched);
        EXPECT_GT(journalSynced, 0) << "the journal was not synced before the file was overwritten";
        EXPECT_GT(LastCallBefore(
                      calls,
                      [&](const Call& c) {
                          return IsDirectorySync(c) && c.function == QLatin1String("fsync") &&
                                 c.path == place.state();
                      },
                      touched),
                  journalSynced)
            << "the journal's folder was not synced after it and before the file was overwritten";
    }
}

TEST_P(FaultMatrix, EveryCallFailedOnce)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;

    // The undisturbed run, listing its calls. Every case's root is named with
    // as many characters, so that every run sees paths of the same length.
    Reference reference;
    reference.place = Place{root(QStringLiteral("case-recorded"))};
    MakeFixture(reference.place, scenario, fileContent);
    reference.before = reference.place.snapshot();
    const QString log = reference.place.root + QStringLiteral("/calls");
    const Outcome clean =
        RunDriver(ArgumentsFor(scenario, reference.place), ShimSettings(scenario, reference.place, log),
                  reference.place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(clean.exited) << S(clean.status) << S(clean.errors);
    ASSERT_TRUE(clean.armed) << "the driver found no fault library to arm";
    ASSERT_TRUE(clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    ASSERT_TRUE(clean.fileText.isEmpty());
    ASSERT_EQ(clean.leakedDescriptors, 0);
    reference.after = reference.place.snapshot();
    reference.digest = clean.keyText;
    reference.calls = ReadCalls(log);

    // The list must hold the calls the matrix is about, or it proves nothing.
    const QString chosen = reference.place.file();
    const auto any = [&](auto predicate) {
        return std::any_of(reference.calls.begin(), reference.calls.end(), predicate);
    };
    if (scenario.kind == Kind::Rc4) {
        if (scenario.linked) {
            EXPECT_TRUE(any([&](const Call& c) { return IsWrite(c) && c.path == chosen; }))
                << "the file was not written in place";
            EXPECT_TRUE(any([&](const Call& c) { return c.path.startsWith(reference.place.state()); }))
                << "no journal was seen";
            EXPECT_EQ(reference.after.linked, reference.after.file);
        } else {
            EXPECT_TRUE(any([&](const Call& c) { return IsRename(c) && c.path2 == chosen; }))
                << "no rename onto the chosen file was seen";
        }
        EXPECT_TRUE(any([&](const Call& c) { return IsWrite(c); })) << "no write was seen";
        EXPECT_TRUE(any([&](const Call& c) { return c.function == QLatin1String("fsync"); }))
            << "no fsync was seen";
        // The renames survive a power loss only once their folder is synced,
        // after the last of them.
        const auto rename = std::find_if(reference.calls.begin(), reference.calls.end(),
                                         [&](const Call& c) { return IsRename(c) && c.path2 == chosen; });
        if (!scenario.linked) {
            EXPECT_TRUE(std::any_of(rename, reference.calls.end(), [&](const Call& c) {
                return c.function == QLatin1String("fsync") && Has(c, "dir") &&
                       c.path == reference.place.folder();
            })) << "the folder was not synced after the rename";
        }
        EXPECT_NE(reference.after.file.bytes, reference.before.file.bytes);
    } else {
        EXPECT_TRUE(any([&](const Call& c) { return IsRead(c) && c.path == chosen; }))
            << "no read of the chosen file was seen";
        EXPECT_TRUE(any([&](const Call& c) { return c.path.startsWith(reference.place.tmp()); }))
            << "no call in $TMPDIR was seen";
        // The reference digest is the file's true one.
        EXPECT_EQ(reference.digest, ReferenceDigestText(fileContent));
        // On a slow disk the digest waits for the staging, and the window is
        // pumped meanwhile.
        if (scenario.slowWriteUs > 0) {
            EXPECT_GT(clean.waits, 0) << "the digest never waited, or nothing pumped while it did";
        }
    }
    if (HasFailure())
        return;

    // No folder is searched for what killed runs left: the run lists only its
    // own state folder (the journals) and records, and the MD5 run its
    // scratch place.
    int recordListings = 0;
    for (const Call& c : reference.calls)
        if (IsListing(c)) {
            EXPECT_TRUE(c.path == reference.place.records() || c.path == reference.place.state() ||
                        c.path == reference.place.tmp())
                << "the run listed " << S(c.path);
            recordListings += c.path == reference.place.records() ? 1 : 0;
        }
    EXPECT_EQ(recordListings, 1) << "the records were not listed once, or the listing is not seen";
    if (HasFailure())
        return;

    const std::vector<Case> cases = CasesFor(scenario, reference);
    std::vector<Verdict> verdicts(cases.size());
    InParallel(cases.size(), [&](std::size_t i) {
        verdicts[i] = RunCase(cases[i], reference,
                              root(QStringLiteral("case-%1").arg(i, 8, 10, QLatin1Char('0'))), fileContent);
    });

    int held = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Verdict& v = verdicts[i];
        const char* why = KnownFailureWhy(v.name);
        const bool known = why != nullptr;
        const char* allowed = cases[i].allowed == Case::Allowed::Error          ? "error"
                              : cases[i].allowed == Case::Allowed::Success      ? "success"
                              : cases[i].allowed == Case::Allowed::Told         ? "told"
                              : cases[i].allowed == Case::Allowed::DoneReported ? "reported"
                                                                                : "either";
        std::printf("  %-7s %-9s %s\n", allowed,
                    v.problems.isEmpty() ? (known ? "HOLDS NOW" : "holds") : (known ? "known" : "FAILS"),
                    S(v.name).c_str());
        if (v.problems.isEmpty()) {
            ++held;
            if (known)
                std::printf("[ known failure now holds, take it off the list ] %s\n", S(v.name).c_str());
        } else if (known) {
            std::printf("[ known failure: %s ] %s\n    %s\n", why, S(v.name).c_str(),
                        S(v.problems.join(QStringLiteral("\n    "))).c_str());
        } else {
            ADD_FAILURE() << S(v.name) << "\n    " << S(v.problems.join(QStringLiteral("\n    ")));
        }
    }
    const QString prefix = QLatin1String(scenario.name) + QLatin1Char(' ');
    for (const KnownFailure& k : kKnownFailures)
        for (const char* n : k.names) {
            const QString name = QString::fromUtf8(n);
            if (name.startsWith(prefix) &&
                std::none_of(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; }))
                std::printf("[ known failure not among the calls today ] %s\n", n);
        }
    std::printf("%s: %d of %zu cases hold over %zu calls\n", scenario.name, held, cases.size(),
                reference.calls.size());
}

// ---- kills

// The rewrite in place killed just before each of its calls (and so just
// after the one before), then any run of the program, here the MD5 run on
// another file: the file is whole old or whole new under both its names, with
// its protections; the backup is there whenever the file is new; nothing is
// left in the state folder or beside the file; and the journal, read as the
// kill left it, never held the plain text.
class KilledInPlace : public FaultMatrix {};

TEST_P(KilledInPlace, EveryCallKilledOnceThenTheNextRunMakesTheFileWhole)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    Reference reference;
    reference.place = Place{root(QStringLiteral("case-recorded"))};
    MakeFixture(reference.place, scenario, fileContent);
    reference.before = reference.place.snapshot();
    const QString log = reference.place.root + QStringLiteral("/calls");
    const Outcome clean =
        RunDriver(ArgumentsFor(scenario, reference.place),
                  {{"LD_PRELOAD", OMBREL_FAULTS_SHIM},
                   {"TMPDIR", QFile::encodeName(reference.place.tmp()).toStdString()},
                   {"XDG_STATE_HOME", QFile::encodeName(reference.place.stateHome()).toStdString()},
                   {"OMBREL_FAULTS_LOG", QFile::encodeName(log).toStdString()}},
                  reference.place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(clean.exited && clean.armed && clean.messages.isEmpty())
        << S(clean.status) << S(clean.errors);
    reference.after = reference.place.snapshot();
    reference.calls = ReadCalls(log);
    ASSERT_GT(reference.calls.size(), 10u);
    // The plain side of the change, of which no piece may reach the journal.
    const QByteArray plain = scenario.encrypted ? reference.after.file.bytes : reference.before.file.bytes;
    const QByteArray piece = plain.mid(plain.size() / 2, 256);

    struct Seen {
        QStringList problems;
        bool killed = false;
        bool isNew = false;
        bool restored = false;
        bool temporaryLeft = false;
    };
    std::vector<Seen> seen(reference.calls.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < reference.calls.size();) {
            Seen& out = seen[i];
            const Place place{root(QStringLiteral("case-%1").arg(i, 8, 10, QLatin1Char('0')))};
            MakeFixture(place, scenario, fileContent);
            const std::map<std::string, std::string> common = {
                {"TMPDIR", QFile::encodeName(place.tmp()).toStdString()},
                {"XDG_STATE_HOME", QFile::encodeName(place.stateHome()).toStdString()}};
            std::map<std::string, std::string> killing = common;
            killing["LD_PRELOAD"] = OMBREL_FAULTS_SHIM;
            killing["OMBREL_FAULTS_FAIL"] = std::to_string(reference.calls[i].index);
            killing["OMBREL_FAULTS_HOW"] = "kill";
            const Outcome killed =
                RunDriver(ArgumentsFor(scenario, place), killing, place.root + QStringLiteral("/driver"));
            out.killed = killed.status == QStringLiteral("killed by signal 9");
            if (!out.killed)
                out.problems << QStringLiteral("not killed: %1").arg(killed.status);
            for (const QString& name : FilesUnder(place.state()))
                if (ReadFile(place.state() + QLatin1Char('/') + name).contains(piece))
                    out.problems << QStringLiteral("the journal %1 holds plain text").arg(name);

            const QString other = place.root + QStringLiteral("/other.txt");
            if (!WriteFile(other, QByteArrayLiteral("any file"))) {
                out.problems << QStringLiteral("cannot write %1").arg(other);
                continue;
            }
            const Outcome after =
                RunDriver({QStringLiteral("md5"), other}, common, place.root + QStringLiteral("/next"));
            for (const QString& message : after.messages) {
                if (message.contains(QStringLiteral("восстановлен после прерванной работы")))
                    out.restored = true;
                else
                    out.problems << QStringLiteral("the next run said: %1").arg(message);
            }
            const Snapshot now = place.snapshot();
            const FileState& before = reference.before.file;
            out.isNew = now.file == reference.after.file;
            if (!out.isNew && now.file != before)
                out.problems << QStringLiteral("the file is %1, neither old nor new").arg(Describe(now.file));
            if (now.linked != now.file)
                out.problems << QStringLiteral("its second name differs: %1").arg(Describe(now.linked));
            if (out.isNew && now.backup != reference.after.backup)
                out.problems << QStringLiteral("the file is new, its backup %1").arg(Describe(now.backup));
            if (!out.isNew && now.backup != reference.before.backup && now.backup != reference.after.backup)
                out.problems << QStringLiteral("the backup is %1").arg(Describe(now.backup));
            // A kill between naming the backup's temporary file and renaming it
            // leaves it, and its record: the next run of any kind removes it.
            QStringList names = now.folder;
            static const QRegularExpression temporary(QStringLiteral("^\\..*\\.ombrel-[A-Za-z0-9]{6}$"));
            out.temporaryLeft =
                names.removeIf([](const QString& n) { return temporary.match(n).hasMatch(); }) > 0;
            if (names != reference.before.folder && names != reference.after.folder)
                out.problems
                    << QStringLiteral("the folder holds [%1]").arg(now.folder.join(QStringLiteral(", ")));
            if (!now.journals.isEmpty())
                out.problems << QStringLiteral("left in the state folder: %1")
                                    .arg(now.journals.join(QStringLiteral(", ")));
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();

    int newFiles = 0;
    int restored = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Call& call = reference.calls[i];
        const QString name =
            QStringLiteral("%1 killed before %2(%3) #%4")
                .arg(QLatin1String(scenario.name), call.function, Normalized(call.path, reference.place))
                .arg(call.index);
        newFiles += seen[i].isNew ? 1 : 0;
        if (seen[i].temporaryLeft)
            seen[i].problems << QStringLiteral("a hidden temporary file is left");
        restored += seen[i].restored ? 1 : 0;
        if (!seen[i].problems.isEmpty())
            ADD_FAILURE() << S(name) << "\n    " << S(seen[i].problems.join(QStringLiteral("\n    ")));
    }
    std::printf("%s: %zu kills, %d left the file new, %d restored by the next run\n", scenario.name,
                seen.size(), newFiles, restored);
    // Kills that all came before the journal, or all after the file was done,
    // would have tested nothing.
    EXPECT_GT(restored, 0);
    EXPECT_GT(newFiles, 0);
}

// The run that finishes a killed rewrite, killed in its turn before each of
// its calls: the rewrite was killed right after its first write over the file
// (decrypting, the file is then neither old nor new), and whatever the
// finishing run did before it was killed, the run after it makes the file
// whole: the journal goes only once its content is in the file, synced.
TEST_P(KilledInPlace, TheRunThatFinishesItKilledAtEveryCall)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    Reference reference;
    const Outcome clean =
        recordUndisturbed(scenario, fileContent, QStringLiteral("case-recorded"), reference);
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.status) << S(clean.errors);
    const long touched = FirstCall(
        reference.calls, [&](const Call& c) { return IsWrite(c) && c.path == reference.place.file(); });
    ASSERT_GT(touched, 0);
    const auto settingsFor = [](const Place& place) {
        return std::map<std::string, std::string>{
            {"TMPDIR", QFile::encodeName(place.tmp()).toStdString()},
            {"XDG_STATE_HOME", QFile::encodeName(place.stateHome()).toStdString()}};
    };
    // The rewrite killed, then the finishing run, killed before its call
    // finishAt when that is not 0; its calls go to log.
    const auto killRewrite = [&](const Place& place, long finishAt, const QString& log) -> QStringList {
        MakeFixture(place, scenario, fileContent);
        std::map<std::string, std::string> killing = settingsFor(place);
        killing["LD_PRELOAD"] = OMBREL_FAULTS_SHIM;
        killing["OMBREL_FAULTS_FAIL"] = std::to_string(touched + 1);
        killing["OMBREL_FAULTS_HOW"] = "kill";
        const Outcome killed = RunDriver(ArgumentsFor(scenario, place), killing, place.root + "/driver");
        if (killed.status != QStringLiteral("killed by signal 9"))
            return {QStringLiteral("the rewrite was not killed: %1").arg(killed.status)};
        const QString other = place.root + QStringLiteral("/other.txt");
        if (!WriteFile(other, QByteArrayLiteral("any file")))
            return {QStringLiteral("cannot write %1").arg(other)};
        std::map<std::string, std::string> finishing = killing;
        finishing["OMBREL_FAULTS_LOG"] = QFile::encodeName(log).toStdString();
        if (finishAt > 0)
            finishing["OMBREL_FAULTS_FAIL"] = std::to_string(finishAt);
        else
            finishing.erase("OMBREL_FAULTS_FAIL");
        const Outcome finished = RunDriver({QStringLiteral("md5"), other}, finishing, place.root + "/next");
        if (finishAt > 0 && finished.status != QStringLiteral("killed by signal 9"))
            return {QStringLiteral("the finishing run was not killed: %1").arg(finished.status)};
        return {};
    };
    const Place recorded{root(QStringLiteral("finish-recorded"))};
    const QString finishLog = recorded.root + QStringLiteral("/calls");
    ASSERT_EQ(killRewrite(recorded, 0, finishLog), QStringList());
    std::vector<Call> finishing;
    for (const Call& c : ReadCalls(finishLog)) {
        if (c.path.endsWith(QStringLiteral("/other.txt")))
            break;
        finishing.push_back(c);
    }
    ASSERT_TRUE(std::any_of(finishing.begin(), finishing.end(), [&](const Call& c) {
        return IsWrite(c) && c.path == recorded.file();
    })) << "the finishing run did not write the journal over the file";

    std::vector<QStringList> problems(finishing.size());
    InParallel(finishing.size(), [&](std::size_t i) {
        const Place place{root(QStringLiteral("finish-%1").arg(i, 8, 10, QLatin1Char('0')))};
        QStringList& p = problems[i];
        p << killRewrite(place, finishing[i].index, place.root + QStringLiteral("/calls"));
        const Outcome last = RunDriver({QStringLiteral("md5"), place.root + QStringLiteral("/other.txt")},
                                       settingsFor(place), place.root + QStringLiteral("/last"));
        for (const QString& message : last.messages)
            if (!message.contains(QStringLiteral("восстановлен после прерванной работы")))
                p << QStringLiteral("the last run said: %1").arg(message);
        const Snapshot now = place.snapshot();
        if (now.file != reference.after.file && now.file != reference.before.file)
            p << QStringLiteral("the file is %1, neither old nor new").arg(Describe(now.file));
        if (!now.journals.isEmpty())
            p << QStringLiteral("left in the state folder: %1").arg(now.journals.join(QStringLiteral(", ")));
    });
    for (std::size_t i = 0; i < finishing.size(); ++i)
        EXPECT_TRUE(problems[i].isEmpty())
            << "the finishing run killed before " << S(finishing[i].function) << "("
            << S(Normalized(finishing[i].path, recorded)) << ") #" << finishing[i].index << ":\n    "
            << S(problems[i].join(QStringLiteral("\n    ")));
}

// In place as by the rename: a program that takes no locks appends to the
// file just before each call from the run's last read of it to its last check,
// right before the file's first byte is overwritten (the journal's syncs lie
// in between): the run refuses, and that program's change stands.
TEST_P(KilledInPlace, AChangeMeanwhileStopsTheRewriteUntilItsLastCheck)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    Reference reference;
    const Outcome clean =
        recordUndisturbed(scenario, fileContent, QStringLiteral("case-recorded"), reference);
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.status) << S(clean.errors);
    const std::vector<Call>& calls = reference.calls;
    const QString chosen = reference.place.file();
    const long touched = FirstCall(calls, [&](const Call& c) { return IsWrite(c) && c.path == chosen; });
    const long lastRead = LastCallBefore(
        calls, [&](const Call& c) { return IsRead(c) && c.path == chosen; }, touched);
    const long lastCheck = LastCallBefore(
        calls, [&](const Call& c) { return c.function == QLatin1String("fstat") && c.path == chosen; },
        touched);
    ASSERT_TRUE(lastRead > 0 && touched > lastCheck && lastCheck > lastRead);
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
        return c.index > lastRead && c.index < lastCheck && c.path.startsWith(reference.place.state());
    })) << "the journal is not written between the read and the last check";

    std::vector<long> indices;
    for (long k = lastRead + 1; k <= lastCheck; ++k)
        indices.push_back(k);
    std::vector<QStringList> problems(indices.size());
    InParallel(indices.size(), [&](std::size_t i) {
        const Place place{root(QStringLiteral("case-%1").arg(i, 8, 10, QLatin1Char('0')))};
        MakeFixture(place, scenario, fileContent);
        auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
        settings["OMBREL_FAULTS_APPEND_AT"] = std::to_string(indices[i]);
        settings["OMBREL_FAULTS_APPEND_TO"] = QFile::encodeName(place.file()).toStdString();
        const Outcome outcome =
            RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
        const Snapshot now = place.snapshot();
        QStringList& p = problems[i];
        if (outcome.messages.size() != 1 || !outcome.messages[0].contains(QStringLiteral("изменила")))
            p << QStringLiteral("not refused: [%1]").arg(outcome.messages.join(u'|'));
        if (now.file.bytes != reference.before.file.bytes + "x")
            p << QStringLiteral("the other program's change was lost");
        if (!now.journals.isEmpty())
            p << QStringLiteral("left in the state folder: %1").arg(now.journals.join(QStringLiteral(", ")));
    });
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Call& call = calls[static_cast<std::size_t>(indices[i] - 1)];
        EXPECT_TRUE(problems[i].isEmpty())
            << "appended before call " << indices[i] << " " << S(call.function) << "("
            << S(Normalized(call.path, reference.place)) << "), first write at " << touched << ":\n    "
            << S(problems[i].join(QStringLiteral("\n    ")));
    }
}

std::vector<Scenario> InPlaceScenarios()
{
    std::vector<Scenario> inPlace;
    std::copy_if(std::begin(kScenarios), std::end(kScenarios), std::back_inserter(inPlace),
                 [](const Scenario& s) { return s.linked; });
    return inPlace;
}

INSTANTIATE_TEST_SUITE_P(InPlace, KilledInPlace, ::testing::ValuesIn(InPlaceScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// ---- kills
//
// The RC4 run killed just before each of its calls in turn (a kill just after
// a call is one just before the next, as far as files go), then one run of
// either kind on a file of its own: the chosen file and the backup hold their
// old or their whole new bytes, with their protections, and no temporary file
// or record of one is left. Then the run that finishes what a killed run left
// is itself killed before each of its calls, and one more run follows, with
// the same outcome. None of these runs lists any folder but the records.

namespace kills {

QString OtherFile(const Place& place)
{
    return place.root + QStringLiteral("/other/other.txt");
}

// The next run: the RC4 run or the MD5 run, on a plain file of its own.
QStringList NextArguments(const Place& place, bool md5)
{
    if (md5)
        return {QStringLiteral("md5"), OtherFile(place)};
    return {QStringLiteral("rc4"), OtherFile(place), QString::fromUtf8(kKey), QStringLiteral("0")};
}

// A run under the fault library, listing its calls in log, killed before call
// killAt (never when 0).
Outcome Run(const QStringList& arguments, const Place& place, const QString& log, long killAt,
            const QString& stem)
{
    std::map<std::string, std::string> settings = {
        {"LD_PRELOAD", OMBREL_FAULTS_SHIM},
        {"TMPDIR", QFile::encodeName(place.tmp()).toStdString()},
        {"XDG_STATE_HOME", QFile::encodeName(place.stateHome()).toStdString()},
        {"OMBREL_FAULTS_LOG", QFile::encodeName(log).toStdString()}};
    if (killAt > 0) {
        settings["OMBREL_FAULTS_FAIL"] = std::to_string(killAt);
        settings["OMBREL_FAULTS_HOW"] = "kill";
    }
    return RunDriver(arguments, settings, stem);
}

bool MakeOtherFile(const Place& place)
{
    return QDir().mkpath(place.root + QStringLiteral("/other")) &&
           WriteFile(OtherFile(place), RandomBytes(3000, 5), 0600);
}

QStringList Killed(const Outcome& outcome)
{
    if (outcome.status == QStringLiteral("killed by signal %1").arg(SIGKILL))
        return {};
    return {QStringLiteral("the run was not killed (%1)").arg(outcome.status)};
}

// What must hold once the runs after the kills are done: the chosen file and
// the backup as before or as after, no names in the folder but theirs, no
// record, and no folder listed but the records and the scratch place.
QStringList Whole(const Place& place, const Reference& reference, const Outcome& last, const QString& lastLog)
{
    QStringList problems;
    if (!last.exited || !last.messages.isEmpty())
        problems << QStringLiteral("the next run ended %1: %2")
                        .arg(last.status, last.messages.join(QStringLiteral(" | ")) + last.errors);
    const Snapshot now = place.snapshot();
    const auto either = [&](const char* what, const FileState& got, const FileState& before,
                            const FileState& after) {
        if (!(got == before) && !(got == after))
            problems << QStringLiteral("%1 is %2, should be %3 or %4")
                            .arg(QLatin1String(what), Describe(got), Describe(before), Describe(after));
    };
    either("the file", now.file, reference.before.file, reference.after.file);
    either("the .bak", now.backup, reference.before.backup, reference.after.backup);
    for (const QString& name : now.folder)
        if (!reference.before.folder.contains(name) && !reference.after.folder.contains(name))
            problems << QStringLiteral("left in the folder: %1").arg(name);
    if (!now.journals.isEmpty())
        problems
            << QStringLiteral("left in the state folder: %1").arg(now.journals.join(QStringLiteral(", ")));
    for (const Call& c : ReadCalls(lastLog))
        if (IsListing(c) && c.path != place.records() && c.path != place.state() && c.path != place.tmp())
            problems << QStringLiteral("the next run listed %1").arg(c.path);
    return problems;
}

} // namespace kills

using KillMatrix = FaultMatrix;

TEST_P(KillMatrix, EveryCallKilledOnce)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;

    Reference reference;
    const Outcome clean =
        recordUndisturbed(scenario, fileContent, QStringLiteral("kill-recorded"), reference);
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.status) << S(clean.errors);
    const long commit = FirstCall(
        reference.calls, [&](const Call& c) { return IsRename(c) && c.path2 == reference.place.file(); });
    ASSERT_GT(commit, 0) << "no rename onto the chosen file was seen";

    // The backup's rename and the file's come back to back, once the new
    // content is synced and at its hidden name: only a kill between the two
    // leaves the file and its backup one inode under two names.
    if (scenario.backup && !scenario.encrypted) {
        const long backupRename = FirstCall(reference.calls, [&](const Call& c) {
            return IsRename(c) && c.path2 == reference.place.backup();
        });
        ASSERT_GT(backupRename, 0) << "no rename onto the backup was seen";
        for (const Call& c : reference.calls) {
            if (c.index <= backupRename || c.index >= commit)
                continue;
            EXPECT_FALSE(IsWrite(c) || IsSync(c) || IsOpen(c) || c.function == QLatin1String("linkat"))
                << "between the two renames: " << S(c.function) << "(" << S(c.path) << ")";
        }
    }

    // What the run that comes after a kill before the rename has to finish:
    // the calls it makes before it reaches its own file.
    std::vector<Call> finishing;
    {
        const Place place{root(QStringLiteral("kill-finishing"))};
        MakeFixture(place, scenario, fileContent);
        ASSERT_TRUE(kills::MakeOtherFile(place));
        const Outcome killed =
            kills::Run(ArgumentsFor(scenario, place), place, place.root + QStringLiteral("/k"), commit,
                       place.root + QStringLiteral("/driver"));
        ASSERT_EQ(kills::Killed(killed), QStringList());
        // The temporary file's, and with a backup, the backup's.
        ASSERT_EQ(Tree(place.records()).size(), scenario.backup && !scenario.encrypted ? 2 : 1)
            << "no record of the temporary file a kill left, or of the backup";
        ASSERT_GT(Tree(place.folder()).size(), reference.before.folder.size()) << "no temporary file left";
        const QString nextLog = place.root + QStringLiteral("/calls");
        const Outcome next = kills::Run(kills::NextArguments(place, false), place, nextLog, 0,
                                        place.root + QStringLiteral("/driver"));
        EXPECT_EQ(kills::Whole(place, reference, next, nextLog), QStringList());
        for (const Call& c : ReadCalls(nextLog)) {
            if (c.path == kills::OtherFile(place))
                break;
            finishing.push_back(c);
        }
        ASSERT_TRUE(std::any_of(finishing.begin(), finishing.end(), [&](const Call& c) {
            return c.function == QLatin1String("unlinkat") && !c.path.startsWith(place.records());
        })) << "the next run did not remove the temporary file";
    }

    // A kill right before that rename leaves the file and its backup one
    // inode under two names: a later run on the file itself, without a
    // backup, rewrites it in place, and must not reach the backup through it.
    if (scenario.backup && !scenario.encrypted) {
        const Place place{root(QStringLiteral("kill-then-the-same-file"))};
        MakeFixture(place, scenario, fileContent);
        const QString stem = place.root + QStringLiteral("/driver");
        ASSERT_EQ(kills::Killed(kills::Run(ArgumentsFor(scenario, place), place,
                                           place.root + QStringLiteral("/k"), commit, stem)),
                  QStringList());
        const QStringList again = {QStringLiteral("rc4"), place.file(), QString::fromUtf8(kKey),
                                   QStringLiteral("0")};
        const Outcome next = kills::Run(again, place, place.root + QStringLiteral("/calls"), 0, stem);
        EXPECT_TRUE(next.exited && next.messages.isEmpty()) << S(next.status) << S(next.messages.join(u'|'));
        const Snapshot now = place.snapshot();
        EXPECT_TRUE(now.file == reference.after.file) << S(Describe(now.file));
        EXPECT_TRUE(now.backup == reference.after.backup)
            << "the backup is " << S(Describe(now.backup)) << ", should be "
            << S(Describe(reference.after.backup));
    }

    struct KillCase {
        QString name;
        long killAt;   // the run on the chosen file
        long finishAt; // then the next one, when not 0
        bool md5;      // the run after them
    };
    std::vector<KillCase> cases;
    for (const Call& c : reference.calls)
        cases.push_back(
            {QStringLiteral("%1 killed before %2(%3)#%4")
                 .arg(QLatin1String(scenario.name), c.function, Normalized(c.path, reference.place))
                 .arg(c.index),
             c.index, 0, c.index % 2 == 0});
    for (const Call& c : finishing)
        cases.push_back({QStringLiteral("%1 killed before the rename, the next run before %2(%3)#%4")
                             .arg(QLatin1String(scenario.name), c.function,
                                  Normalized(c.path, Place{root(QStringLiteral("kill-finishing"))}))
                             .arg(c.index),
                         commit, c.index, c.index % 2 == 0});

    std::vector<Verdict> verdicts(cases.size());
    InParallel(cases.size(), [&](std::size_t i) {
        const KillCase& k = cases[i];
        const Place place{root(QStringLiteral("kill-%1").arg(i, 8, 10, QLatin1Char('0')))};
        Verdict& verdict = verdicts[i];
        verdict.name = k.name;
        MakeFixture(place, scenario, fileContent);
        if (!kills::MakeOtherFile(place)) {
            verdict.problems << QStringLiteral("cannot make the other file");
            return;
        }
        const QString stem = place.root + QStringLiteral("/driver");
        verdict.problems << kills::Killed(kills::Run(ArgumentsFor(scenario, place), place,
                                                     place.root + QStringLiteral("/k1"), k.killAt, stem));
        if (k.finishAt > 0)
            verdict.problems << kills::Killed(kills::Run(kills::NextArguments(place, false), place,
                                                         place.root + QStringLiteral("/k2"), k.finishAt,
                                                         stem));
        const QString lastLog = place.root + QStringLiteral("/calls");
        const Outcome last = kills::Run(kills::NextArguments(place, k.md5), place, lastLog, 0, stem);
        verdict.problems << kills::Whole(place, reference, last, lastLog);
    });

    int held = 0;
    for (const Verdict& v : verdicts) {
        if (v.problems.isEmpty())
            ++held;
        else
            ADD_FAILURE() << S(v.name) << "\n    " << S(v.problems.join(QStringLiteral("\n    ")));
    }
    std::printf("%s: %d of %zu kills leave the files whole and nothing behind\n", scenario.name, held,
                cases.size());
}

std::vector<Scenario> Rc4Scenarios()
{
    std::vector<Scenario> rc4;
    std::copy_if(std::begin(kScenarios), std::end(kScenarios), std::back_inserter(rc4),
                 [](const Scenario& s) { return s.kind == Kind::Rc4 && !s.linked; });
    return rc4;
}

INSTANTIATE_TEST_SUITE_P(Runs, KillMatrix, ::testing::ValuesIn(Rc4Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Runs, FaultMatrix, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// ---- another program's change in the last moments of the rewrite

const Scenario kRewrites[] = {
    {"rc4_encrypt_backup", Kind::Rc4, 40'000, false, true, true},
    {"rc4_encrypt_new_backup", Kind::Rc4, 40'000, false, true, false},
    {"rc4_decrypt", Kind::Rc4, 40'013, true, false, false},
};

using ChangeMeanwhile = FaultMatrix;

// A program that takes no locks appends to the file just before each call the
// run makes once it has read the file: before the rename onto the file the run
// refuses and that program's change stands (and an older backup stays as it
// was); after it, the change lands in the new file. Only a change made in the
// instant between the last check and the rename itself, the time of one stat,
// is lost: no other call lies between them.
TEST_P(ChangeMeanwhile, IsLostOnlyInTheInstantBeforeTheRename)
{
    const Scenario& scenario = GetParam();
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    const Place recorded{root(QStringLiteral("case-recorded"))};
    MakeFixture(recorded, scenario, fileContent);
    const Snapshot before = recorded.snapshot();
    const QString log = recorded.root + QStringLiteral("/calls");
    const Outcome clean = RunDriver(ArgumentsFor(scenario, recorded), ShimSettings(scenario, recorded, log),
                                    recorded.root + QStringLiteral("/driver"));
    ASSERT_TRUE(clean.exited && clean.armed && clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    const Snapshot after = recorded.snapshot();
    const std::vector<Call> calls = ReadCalls(log);

    const QString chosen = recorded.file();
    const auto isChosenRead = [&](const Call& c) { return IsRead(c) && c.path == chosen; };
    const auto lastRead = std::find_if(calls.rbegin(), calls.rend(), isChosenRead);
    const auto rename = std::find_if(calls.begin(), calls.end(),
                                     [&](const Call& c) { return IsRename(c) && c.path2 == chosen; });
    ASSERT_TRUE(lastRead != calls.rend() && rename != calls.end());
    const long renameIndex = rename->index;
    // The check right before the rename: the name, then the open file.
    ASSERT_GE(rename - calls.begin(), 2);
    EXPECT_TRUE((rename - 2)->function == QLatin1String("stat") && (rename - 2)->path == chosen)
        << S((rename - 2)->function) << " " << S((rename - 2)->path);
    EXPECT_TRUE((rename - 1)->function == QLatin1String("fstat") && (rename - 1)->path == chosen)
        << S((rename - 1)->function) << " " << S((rename - 1)->path);

    std::vector<long> indices;
    for (long k = lastRead->index + 1; k <= calls.back().index; ++k)
        if (k != renameIndex)
            indices.push_back(k);
    std::vector<QStringList> problems(indices.size());
    InParallel(indices.size(), [&](std::size_t i) {
        const long k = indices[i];
        const Place place{root(QStringLiteral("case-%1").arg(i, 8, 10, QLatin1Char('0')))};
        MakeFixture(place, scenario, fileContent);
        auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
        settings["OMBREL_FAULTS_APPEND_AT"] = std::to_string(k);
        settings["OMBREL_FAULTS_APPEND_TO"] = QFile::encodeName(place.file()).toStdString();
        const Outcome outcome =
            RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
        const Snapshot now = place.snapshot();
        QStringList& p = problems[i];
        if (!outcome.exited)
            p << QStringLiteral("the driver ended abnormally (%1)").arg(outcome.status);
        if (k < renameIndex) {
            if (outcome.messages.size() != 1 || !outcome.messages[0].contains(QStringLiteral("изменила")))
                p << QStringLiteral("not refused: [%1]").arg(outcome.messages.join(u'|'));
            if (now.file.bytes != before.file.bytes + "x")
                p << QStringLiteral("the other program's change was lost");
            p << Compare("the .bak", now.backup, before.backup);
        } else {
            if (!outcome.messages.isEmpty())
                p << QStringLiteral("reported: %1").arg(outcome.messages.join(u'|'));
            if (now.file.bytes != after.file.bytes + "x")
                p << QStringLiteral("the change did not land in the new file");
            p << Compare("the .bak", now.backup, after.backup);
        }
    });
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Call& call = calls[static_cast<std::size_t>(indices[i] - 1)];
        EXPECT_TRUE(problems[i].isEmpty())
            << "appended before call " << indices[i] << " " << S(call.function) << "("
            << S(Normalized(call.path, recorded)) << "), rename at " << renameIndex << ":\n    "
            << S(problems[i].join(QStringLiteral("\n    ")));
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, ChangeMeanwhile, ::testing::ValuesIn(kRewrites),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

// ---- a temporary the run cannot remove

using UnremovedTemporary = FaultMatrix;

// A decrypt stopped just before its rename (another program changed the file)
// whose temporary file, holding the plain text, cannot be removed (its
// unlink fails, as on a share that answers EIO): the message names the
// temporary, its record stays, and the next run of any kind removes both.
TEST_F(UnremovedTemporary, IsNamedInTheMessageAndRemovedByTheNextRun)
{
    const Scenario& scenario = kRewrites[2];
    ASSERT_EQ(std::string(scenario.name), "rc4_decrypt");
    const QByteArray fileContent = content(scenario);
    const Place recorded{root(QStringLiteral("unremoved-recorded"))};
    MakeFixture(recorded, scenario, fileContent);
    const QString log = recorded.root + QStringLiteral("/calls");
    const Outcome clean = RunDriver(ArgumentsFor(scenario, recorded), ShimSettings(scenario, recorded, log),
                                    recorded.root + QStringLiteral("/driver"));
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    const std::vector<Call> calls = ReadCalls(log);
    const auto rename = std::find_if(
        calls.begin(), calls.end(), [&](const Call& c) { return IsRename(c) && c.path2 == recorded.file(); });
    ASSERT_TRUE(rename != calls.end() && rename - calls.begin() >= 2);

    // The change comes just before the last check; the run then removes its
    // temporary, which is found first and then made to fail.
    const auto changed = [&](const Place& place) {
        auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
        settings["OMBREL_FAULTS_APPEND_AT"] = std::to_string((rename - 2)->index);
        settings["OMBREL_FAULTS_APPEND_TO"] = QFile::encodeName(place.file()).toStdString();
        return settings;
    };
    const Place found{root(QStringLiteral("unremoved-found"))};
    MakeFixture(found, scenario, fileContent);
    ASSERT_TRUE(
        RunDriver(ArgumentsFor(scenario, found), changed(found), found.root + QStringLiteral("/driver"))
            .exited);
    const std::vector<Call> stopped = ReadCalls(found.root + QStringLiteral("/calls"));
    const auto removal = std::find_if(stopped.begin(), stopped.end(), [&](const Call& c) {
        return c.function == QLatin1String("unlink") && c.path.startsWith(found.folder());
    });
    ASSERT_TRUE(removal != stopped.end()) << "the stopped run removed no temporary file";

    const Place place{root(QStringLiteral("unremoved-case"))};
    MakeFixture(place, scenario, fileContent);
    const Snapshot before = place.snapshot();
    auto settings = changed(place);
    settings["OMBREL_FAULTS_FAIL"] = std::to_string(removal->index);
    settings["OMBREL_FAULTS_HOW"] = "EIO";
    const Outcome outcome =
        RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(outcome.exited) << S(outcome.status);
    const QStringList left = Tree(place.folder()).filter(QStringLiteral(".ombrel-"));
    ASSERT_EQ(left.size(), 1) << S(Tree(place.folder()).join(u' '));
    const QString temporary = place.folder() + QLatin1Char('/') + left[0];
    ASSERT_EQ(outcome.messages.size(), 1) << S(outcome.messages.join(u'|'));
    EXPECT_TRUE(
        outcome.messages[0].contains(QStringLiteral("изменила")) &&
        outcome.messages[0].contains(QStringLiteral("Временный файл «%1» удалить не удалось").arg(temporary)))
        << S(outcome.messages[0]);
    EXPECT_EQ(Tree(place.records()).size(), 1);
    EXPECT_TRUE(StateOf(place.file()).bytes == before.file.bytes + "x");

    const Outcome next = RunDriver({QStringLiteral("md5"), place.file()},
                                   ShimSettings(scenario, place, place.root + QStringLiteral("/next-calls")),
                                   place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(next.exited && next.messages.isEmpty()) << S(next.messages.join(u'|'));
    EXPECT_EQ(Tree(place.folder()), before.folder);
    EXPECT_EQ(FilesUnder(place.state()), QStringList());
}

// The file, linked at its backup's hidden name, whose new content then cannot
// take its own hidden name, and whose backup link cannot be removed either:
// that second name of the plain file would keep its bytes past every later
// rewrite, so its record stays, the message names it, and the next run
// removes it.
TEST_F(UnremovedTemporary, BackupLinkLeftByAFailedRunIsNamedAndRemovedByTheNextRun)
{
    const Scenario& scenario = kRewrites[1];
    ASSERT_EQ(std::string(scenario.name), "rc4_encrypt_new_backup");
    const QByteArray fileContent = content(scenario);
    if (HasFailure())
        return;
    Reference reference;
    const Outcome clean =
        recordUndisturbed(scenario, fileContent, QStringLiteral("unremoved-link-recorded"), reference);
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    // The hidden names beside the file and beside its backup.
    const auto hidden = [](const Place& place, const char* after) {
        return place.folder() + QStringLiteral("/.") + QLatin1String(kFileName) + QLatin1String(after);
    };
    const auto linkedAt = [](const QString& stem) {
        return [stem](const Call& c) {
            return c.function == QLatin1String("linkat") && c.path2.startsWith(stem);
        };
    };
    const long backupLink = FirstCall(reference.calls, linkedAt(hidden(reference.place, ".bak.ombrel-")));
    const long contentLink = FirstCall(reference.calls, linkedAt(hidden(reference.place, ".ombrel-")));
    ASSERT_GT(backupLink, 0) << "the file was not linked at the backup's hidden name";
    ASSERT_GT(contentLink, backupLink) << "the new content took its hidden name before the backup's";

    // The content's link fails; the run then removes the backup link, which
    // is found first and then made to fail too.
    const auto failing = [&](const Place& place, const std::string& indices) {
        auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
        settings["OMBREL_FAULTS_FAIL"] = indices;
        settings["OMBREL_FAULTS_HOW"] = "EIO";
        return settings;
    };
    const Place found{root(QStringLiteral("unremoved-link-found"))};
    MakeFixture(found, scenario, fileContent);
    ASSERT_TRUE(RunDriver(ArgumentsFor(scenario, found), failing(found, std::to_string(contentLink)),
                          found.root + QStringLiteral("/driver"))
                    .exited);
    const std::vector<Call> stopped = ReadCalls(found.root + QStringLiteral("/calls"));
    const long removal = FirstCall(stopped, [&](const Call& c) {
        return c.index > contentLink && c.function == QLatin1String("unlink") &&
               c.path.startsWith(hidden(found, ".bak.ombrel-"));
    });
    ASSERT_GT(removal, 0) << "the stopped run did not remove the backup link";

    const Place place{root(QStringLiteral("unremoved-link-case"))};
    MakeFixture(place, scenario, fileContent);
    const Snapshot before = place.snapshot();
    const Outcome outcome =
        RunDriver(ArgumentsFor(scenario, place),
                  failing(place, std::to_string(contentLink) + "," + std::to_string(removal)),
                  place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(outcome.exited) << S(outcome.status);
    const QStringList left = Tree(place.folder()).filter(QStringLiteral(".ombrel-"));
    ASSERT_EQ(left.size(), 1) << S(Tree(place.folder()).join(u' '));
    const QString link = place.folder() + QLatin1Char('/') + left[0];
    ASSERT_EQ(outcome.messages.size(), 1) << S(outcome.messages.join(u'|'));
    EXPECT_TRUE(
        outcome.messages[0].contains(QStringLiteral("Временный файл «%1» удалить не удалось").arg(link)))
        << S(outcome.messages[0]);
    EXPECT_EQ(Tree(place.records()).size(), 1);
    EXPECT_TRUE(StateOf(place.file()).bytes == before.file.bytes);

    const Outcome next = RunDriver({QStringLiteral("md5"), place.file()},
                                   ShimSettings(scenario, place, place.root + QStringLiteral("/next-calls")),
                                   place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(next.exited && next.messages.isEmpty()) << S(next.messages.join(u'|'));
    EXPECT_EQ(Tree(place.folder()), before.folder);
    EXPECT_EQ(FilesUnder(place.state()), QStringList());
}

// ---- a failed rewrite takes its backup back

using FailedRewrite = FaultMatrix;

// A .bak that was a symbolic link is replaced by the file's own inode, which
// nothing can put back over it: when the rewrite then fails at the file's own
// rename, the file's second name goes, or the backup would follow every later
// rewrite of the file.
TEST_F(FailedRewrite, LeavesNoBackupThatIsTheFileUnderASecondName)
{
    const Scenario scenario{"rc4_encrypt_backup", Kind::Rc4, 40'000, false, true, false};
    const QByteArray fileContent = content(scenario);
    const Place recorded{root(QStringLiteral("recorded"))};
    MakeFixture(recorded, scenario, fileContent);
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(recorded.backup()).constData()), 0);
    const QString log = recorded.root + QStringLiteral("/calls");
    const Outcome clean = RunDriver(ArgumentsFor(scenario, recorded), ShimSettings(scenario, recorded, log),
                                    recorded.root + QStringLiteral("/driver"));
    ASSERT_TRUE(clean.exited && clean.messages.isEmpty()) << S(clean.messages.join(u'|'));
    const std::vector<Call> calls = ReadCalls(log);
    const auto rename = std::find_if(
        calls.begin(), calls.end(), [&](const Call& c) { return IsRename(c) && c.path2 == recorded.file(); });
    ASSERT_TRUE(rename != calls.end());

    const Place place{root(QStringLiteral("failed"))};
    MakeFixture(place, scenario, fileContent);
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(place.backup()).constData()), 0);
    auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
    settings["OMBREL_FAULTS_FAIL"] = std::to_string(rename->index);
    settings["OMBREL_FAULTS_HOW"] = "EIO";
    const Outcome failed =
        RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
    EXPECT_EQ(failed.messages.size(), 1) << S(failed.messages.join(u'|'));
    struct stat file {};
    struct stat backup {};
    ASSERT_EQ(::lstat(QFile::encodeName(place.file()).constData(), &file), 0);
    EXPECT_TRUE(ReadFile(place.file()) == fileContent);
    EXPECT_EQ(file.st_nlink, 1u) << "the file kept a second name";
    if (::lstat(QFile::encodeName(place.backup()).constData(), &backup) == 0) {
        EXPECT_NE(backup.st_ino, file.st_ino) << "the .bak is the file under a second name";
    }
}

// ---- the scratch file is made, never found

using PlantedScratch = FaultMatrix;

// Whatever stands at the scratch file's name in the run's fresh directory
// (put there in the instant after the directory is made) is not the run's: the
// run fails rather than write into it, and leaves it as it was.
TEST_F(PlantedScratch, FileAtTheScratchNameIsNeverWrittenInto)
{
    const Scenario scenario{"md5", Kind::Md5, 70'000, false, false, false};
    const Place place{root(QStringLiteral("planted"))};
    MakeFixture(place, scenario, RandomBytes(scenario.size, 5));
    auto settings = ShimSettings(scenario, place, place.root + QStringLiteral("/calls"));
    settings["OMBREL_FAULTS_PLANT"] = "temp.$$$";
    const Outcome outcome =
        RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
    ASSERT_TRUE(outcome.exited) << S(outcome.status);
    EXPECT_EQ(outcome.messages.size(), 1) << S(outcome.messages.join(u'|'));
    EXPECT_TRUE(outcome.keyText.isEmpty());
    const QStringList left = Tree(place.tmp()).filter(QStringLiteral("temp.$$$"));
    ASSERT_EQ(left.size(), 1) << S(Tree(place.tmp()).join(u' '));
    EXPECT_EQ(ReadFile(place.tmp() + QLatin1Char('/') + left[0]), QByteArray("planted"));
}

// ---- the scratch file's reservation

bool OnTmpfs(const QString& path)
{
    struct statfs kind {};
    return ::statfs(QFile::encodeName(path).constData(), &kind) == 0 && kind.f_type == TMPFS_MAGIC;
}

using ScratchReservation = FaultMatrix;

// On tmpfs a reservation would be zero-filled whole before the first piece is
// staged: there the scratch file is not reserved; elsewhere it is.
TEST_F(ScratchReservation, IsAskedForExceptOnTmpfs)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/ombrel-test-XXXXXX"));
    if (!shm.isValid() || !OnTmpfs(shm.path()))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const Scenario scenario{"md5", Kind::Md5, 70'000, false, false, false};
    const Place place{root(QStringLiteral("reserved"))};
    MakeFixture(place, scenario, RandomBytes(scenario.size, 6));
    for (const QString& tmp : {shm.path(), place.tmp()}) {
        SCOPED_TRACE(S(tmp));
        const QString log = place.root + QStringLiteral("/calls");
        auto settings = ShimSettings(scenario, place, log);
        settings["TMPDIR"] = QFile::encodeName(tmp).toStdString();
        const Outcome outcome =
            RunDriver(ArgumentsFor(scenario, place), settings, place.root + QStringLiteral("/driver"));
        ASSERT_TRUE(outcome.exited && outcome.messages.isEmpty()) << S(outcome.messages.join(u'|'));
        const std::vector<Call> calls = ReadCalls(log);
        const bool reserved = std::any_of(calls.begin(), calls.end(), IsReservation);
        EXPECT_EQ(reserved, !OnTmpfs(tmp));
        EXPECT_EQ(Tree(tmp), QStringList());
    }
}

} // namespace
