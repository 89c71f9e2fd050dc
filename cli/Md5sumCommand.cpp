/*
 * Prints the digests of files, or checks files against lists of digests, and returns 0 when all
 * went well and 1 otherwise. Both ways push tasks into a DigestQueue and handle the finished ones
 * in a callback, which prints and keeps the tally. That tally may be read only after drain(),
 * which both call before they judge the outcome. Once output has failed, neither pushes further
 * tasks.
 */
#include "Md5sumCommand.h"

#include "DigestQueue.h"
#include "LineNames.h"
#include "ShellQuote.h"
#include "TerminalOutput.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// md5sum's own words, which scripts look for.
namespace text {
const char* const kStandardInput = "standard input";
const char* const kOk = ": OK";
const char* const kFailed = ": FAILED";
const char* const kFailedRead = ": FAILED open or read";
QByteArray ImproperLine(const QByteArray& list, qint64 line)
{
    return list + ": " + QByteArray::number(line) + ": improperly formatted MD5 checksum line";
}
QByteArray ImproperCount(qint64 n)
{
    return "WARNING: " + QByteArray::number(n) + (n == 1 ? " line is" : " lines are") +
           " improperly formatted";
}
QByteArray UnreadCount(qint64 n)
{
    return "WARNING: " + QByteArray::number(n) + (n == 1 ? " listed file" : " listed files") +
           " could not be read";
}
QByteArray MismatchCount(qint64 n)
{
    return "WARNING: " + QByteArray::number(n) + (n == 1 ? " computed checksum" : " computed checksums") +
           " did NOT match";
}
QByteArray NoneVerified(const QByteArray& list)
{
    return list + ": no file was verified";
}
QByteArray NoProperLines(const QByteArray& list)
{
    return list + ": no properly formatted checksum lines found";
}
QByteArray ReadError(const QByteArray& list)
{
    return list + ": read error";
}
} // namespace text

QByteArray Reason(int error)
{
    return QByteArray(std::strerror(error));
}

// Failure messages quote the name with ShellQuoted, while the result lines in deliver() use
// NameOnLine.
void ComplainAbout(const QByteArray& name, int error)
{
    Complain(ShellQuoted(name) + ": " + Reason(error));
}

// Never more jobs than files, but room for one where there are none: 8 jobs for 3 files give 3.
int JobsFor(const Md5sumOptions& options, qsizetype files)
{
    // A file that is alone is digested by the caller's own thread.
    return static_cast<int>(std::min<qsizetype>(options.jobs, std::max<qsizetype>(files, 1)));
}

int DigestFiles(const QList<QByteArray>& names, const Md5sumOptions& options)
{
    bool allDone = true;
    // Declared after allDone, which its callback writes to, so that the queue is destroyed first.
    DigestQueue queue(JobsFor(options, names.size()), [&](const DigestTask& task) {
        if (task.result.error != 0) {
            ComplainAbout(task.name, task.result.error);
            allDone = false;
        } else {
            Emit(Md5sumLine(task.result.digest, task.name, options.form));
        }
    });
    for (const QByteArray& name : names) {
        if (OutputFailed())
            break;
        DigestTask task;
        task.name = name;
        queue.push(std::move(task));
    }
    queue.drain();
    return allDone ? 0 : 1;
}

// A list's lines, read piece by piece: a list of any length costs the longest
// line. A line comes without its end.
class ListLines {
public:
    ListLines(int fd, char end) : fd_(fd), end_(end) {}

    // False at the end of the list, or after a failed read (failed() says).
    bool next(QByteArray& line)
    {
        // With "a\nbc" held, the first call gives "a" and sets start_ and scanned_ to 2. The next
        // finds no line end, sets scanned_ to 4 and calls fill(), which drops the first 2 bytes
        // and leaves start_ at 0 and scanned_ at 2. The search then goes on in the new bytes only,
        // so a long line is not searched again with each piece.
        for (;;) {
            const qsizetype at = held_.indexOf(end_, scanned_);
            if (at >= 0) {
                line = held_.mid(start_, at - start_);
                start_ = at + 1;
                scanned_ = start_;
                return true;
            }
            scanned_ = held_.size();
            if (ended_) {
                // A last line without its end is given once; start_ then stands at the end of
                // held_, and the next call returns false.
                if (start_ == held_.size())
                    return false;
                line = held_.mid(start_);
                start_ = scanned_ = held_.size();
                return true;
            }
            fill();
        }
    }

    // Ask after next() has returned false: until then the list may not have been read to its end.
    bool failed() const { return failed_; }

private:
    void fill()
    {
        // The lines already given go, and the offsets move with them, so held_ keeps just the
        // unfinished line before the next piece is added.
        held_.remove(0, start_);
        scanned_ -= start_;
        start_ = 0;
        char piece[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, piece, sizeof piece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A failed read also sets ended_, or next() would keep calling fill().
                failed_ = n < 0;
                ended_ = true;
                return;
            }
            held_.append(piece, n);
            return;
        }
    }

    // Borrowed: check() opens and closes it.
    int fd_;
    char end_;
    QByteArray held_;
    qsizetype start_ = 0;   // of the next line
    qsizetype scanned_ = 0; // held_ holds no line end before this
    bool ended_ = false;
    bool failed_ = false;
};

// One queue serves all the lists, but counts_ and shownList_ belong to the list at hand. So
// check() drains the queue before it returns, and no task of one list is counted for the next.
class ListCheck {
public:
    explicit ListCheck(const Md5sumOptions& options)
        : options_(options), queue_(options.jobs, [this](const DigestTask& task) { deliver(task); })
    {
    }

    // One list, from opening it to its warnings; false when it did not check out.
    bool check(const QByteArray& listName)
    {
        const bool standardInput = listName == "-";
        // Set before any task is pushed, since deliver() names the list in its messages.
        shownList_ = ShellQuoted(standardInput ? QByteArray(text::kStandardInput) : listName);
        const int fd = standardInput ? STDIN_FILENO : ::open(listName.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ComplainAbout(listName, errno);
            return false;
        }
        counts_ = {};
        ListLines lines(fd, options_.form.zero ? '\0' : '\n');
        QByteArray line;
        qint64 number = 0;
        while (!OutputFailed() && lines.next(line)) {
            // Comments and empty lines count too, so the number in a warning is the line's place
            // in the list.
            ++number;
            if (line.startsWith('#'))
                continue;
            // A list written on Windows ends its lines with CR LF.
            if (!options_.form.zero && line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            const std::optional<Md5sumEntry> entry = ParseMd5sumLine(line, layout_);
            // Standard input cannot be read as a list and as a file at once.
            DigestTask task;
            task.line = number;
            if (!entry || (standardInput && entry->name == "-")) {
                // An improper line goes through the queue as well, so that deliver() does all the
                // counting.
                task.digest = false;
            } else {
                task.name = entry->name;
                task.expected = entry->digest;
            }
            queue_.push(std::move(task));
        }
        queue_.drain();
        const bool readFailed = lines.failed();
        if (!standardInput)
            ::close(fd);
        // The results of the lines before the failure have been delivered by now; only the closing
        // warnings are left out.
        if (readFailed) {
            Complain(text::ReadError(shownList_));
            return false;
        }
        return summarize();
    }

private:
    struct Counts {
        qint64 improper = 0;
        qint64 unread = 0;
        qint64 mismatched = 0;
        // Set by a line that could be parsed, even if its file could not be read.
        bool anyProper = false;
        bool anyMatched = false;
    };

    void deliver(const DigestTask& task)
    {
        if (!task.digest) {
            ++counts_.improper;
            if (options_.warn)
                Complain(text::ImproperLine(shownList_, task.line));
            return;
        }
        counts_.anyProper = true;
        // Only a name that would break the line is escaped, so that scripts
        // can read the rest as it is.
        const QByteArray shown = options_.status ? task.name : NameOnLine(task.name);
        if (task.result.error != 0) {
            // A missing file is not counted as unread, but anyProper is already set. A list whose
            // files are all missing therefore ends with "no file was verified", not with the
            // complaint about its format.
            if (options_.ignoreMissing && task.result.missing)
                return;
            ComplainAbout(task.name, task.result.error);
            ++counts_.unread;
            if (!options_.status)
                Report(shown + text::kFailedRead);
            return;
        }
        const bool match = task.result.digest == task.expected;
        if (match)
            counts_.anyMatched = true;
        else
            ++counts_.mismatched;
        // The counts above are kept even when nothing is printed, because the exit status rests on
        // them.
        if (options_.status)
            return;
        if (!match)
            Report(shown + text::kFailed);
        else if (!options_.quiet)
            Report(shown + text::kOk);
    }

    bool summarize()
    {
        // Told even when options_.status silences the warnings below.
        if (!counts_.anyProper) {
            Complain(text::NoProperLines(shownList_));
            return false;
        }
        if (!options_.status) {
            if (counts_.improper != 0)
                Complain(text::ImproperCount(counts_.improper));
            if (counts_.unread != 0)
                Complain(text::UnreadCount(counts_.unread));
            if (counts_.mismatched != 0)
                Complain(text::MismatchCount(counts_.mismatched));
            if (options_.ignoreMissing && !counts_.anyMatched)
                Complain(text::NoneVerified(shownList_));
        }
        // Improper lines matter only with strict: 3 matches and 1 improper line give true without
        // it and false with it. With no match at all the result is false, even if nothing
        // mismatched.
        return counts_.anyMatched && counts_.mismatched == 0 && counts_.unread == 0 &&
               (!options_.strict || counts_.improper == 0);
    }

    // Held by reference, so the options must outlive this object.
    const Md5sumOptions& options_;
    DigestQueue queue_;
    // Kept from one list to the next, as md5sum keeps it.
    Md5sumLayout layout_ = Md5sumLayout::Unknown;
    QByteArray shownList_;
    Counts counts_;
};

int CheckLists(const QList<QByteArray>& lists, const Md5sumOptions& options)
{
    ListCheck check(options);
    bool allChecked = true;
    for (const QByteArray& list : lists) {
        if (OutputFailed())
            break;
        // check() stands first in the condition, so a list is still checked after an earlier one
        // has failed.
        allChecked = check.check(list) && allChecked;
    }
    return allChecked ? 0 : 1;
}

} // namespace

int RunMd5sum(QList<QByteArray> names, const Md5sumOptions& options)
{
    // In both modes no names means standard input, which holds the files' data or the list itself.
    if (names.isEmpty())
        names.append(QByteArrayLiteral("-"));
    return options.check ? CheckLists(names, options) : DigestFiles(names, options);
}
