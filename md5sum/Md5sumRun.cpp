#include "Md5sumRun.h"

#include "DigestQueue.h"
#include "FileDigest.h"
#include "Md5sumList.h"
#include "Md5sumTexts.h"
#include "ShellQuote.h"
#include "StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

void SayFailure(const std::string& name, int error)
{
    SayError(md5sum_text::Failure(name, error));
}

void WriteLine(const std::string& line)
{
    WriteOut(line);
    WriteOut("\n");
}

int JobsFor(const Md5sumOptions& options, std::size_t files)
{
    // A file that is alone is digested by the caller's own thread.
    return static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(options.jobs), std::max<std::size_t>(files, 1)));
}

int DigestFiles(const std::vector<std::string>& names, const Md5sumOptions& options)
{
    bool allDone = true;
    DigestQueue queue(JobsFor(options, names.size()), [&](const DigestTask& task) {
        if (task.result.error != 0) {
            SayFailure(task.name, task.result.error);
            allDone = false;
        } else {
            WriteOut(Md5sumLine(task.result.digest, task.name, options.form));
        }
    });
    for (const std::string& name : names) {
        if (OutputBroken())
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
    ListLines(int fd, char end) : fd_(fd), end_(end), piece_(MakeAlignedBuffer(kPiece)) {}

    // False at the end of the list, or after a failed read (failed() says).
    bool next(std::string& line)
    {
        for (;;) {
            const std::size_t at = held_.find(end_, scanned_);
            if (at != std::string::npos) {
                line.assign(held_, start_, at - start_);
                start_ = at + 1;
                scanned_ = start_;
                return true;
            }
            scanned_ = held_.size();
            if (ended_) {
                if (start_ == held_.size())
                    return false;
                line.assign(held_, start_);
                start_ = scanned_ = held_.size();
                return true;
            }
            fill();
        }
    }

    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kPiece = 64 * 1024;

    void fill()
    {
        held_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
        const ssize_t n = ReadSome(fd_, piece_.get(), kPiece);
        if (n <= 0) {
            failed_ = n < 0;
            ended_ = true;
            return;
        }
        held_.append(reinterpret_cast<const char*>(piece_.get()), static_cast<std::size_t>(n));
    }

    int fd_;
    char end_;
    AlignedBuffer piece_;
    std::string held_;
    std::size_t start_ = 0;   // of the next line
    std::size_t scanned_ = 0; // held_ holds no line end before this
    bool ended_ = false;
    bool failed_ = false;
};

class ListCheck {
public:
    explicit ListCheck(const Md5sumOptions& options)
        : options_(options), queue_(options.jobs, [this](const DigestTask& task) { deliver(task); })
    {
    }

    // One list, from opening it to its warnings; false when it did not check out.
    bool check(const std::string& listName)
    {
        const bool standardInput = listName == "-";
        shownList_ = ShellQuoted(standardInput ? md5sum_text::StandardInput() : listName);
        const int fd = standardInput ? STDIN_FILENO : ::open(listName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            SayFailure(listName, errno);
            return false;
        }
        counts_ = {};
        ListLines lines(fd, options_.form.zero ? '\0' : '\n');
        std::string line;
        std::uintmax_t number = 0;
        while (!OutputBroken() && lines.next(line)) {
            ++number;
            if (line.starts_with('#'))
                continue;
            // A list written on Windows ends its lines with CR LF.
            if (!options_.form.zero && line.ends_with('\r'))
                line.pop_back();
            if (line.empty())
                continue;
            std::optional<Md5sumEntry> entry = ParseMd5sumLine(line, layout_);
            // Standard input cannot be read as a list and as a file at once.
            DigestTask task;
            task.line = number;
            if (!entry || (standardInput && entry->name == "-")) {
                task.digest = false;
            } else {
                task.name = std::move(entry->name);
                task.expected = std::move(entry->digest);
            }
            queue_.push(std::move(task));
        }
        queue_.drain();
        const bool readFailed = lines.failed();
        if (!standardInput)
            ::close(fd);
        if (readFailed) {
            SayError(md5sum_text::ReadError(shownList_));
            return false;
        }
        return summarize();
    }

private:
    struct Counts {
        std::uintmax_t improper = 0;
        std::uintmax_t unread = 0;
        std::uintmax_t mismatched = 0;
        bool anyProper = false;
        bool anyMatched = false;
    };

    void deliver(const DigestTask& task)
    {
        if (!task.digest) {
            ++counts_.improper;
            if (options_.warn)
                SayError(md5sum_text::ImproperLine(shownList_, task.line));
            return;
        }
        counts_.anyProper = true;
        // Only a name that would break the line is escaped, so that scripts
        // can read the rest as it is.
        const std::string shown = options_.status ? task.name : CheckedName(task.name);
        if (task.result.error != 0) {
            if (options_.ignoreMissing && task.result.missing)
                return;
            SayFailure(task.name, task.result.error);
            ++counts_.unread;
            if (!options_.status)
                WriteLine(shown + ": " + md5sum_text::FailedOpenOrRead());
            return;
        }
        const bool match = task.result.digest == task.expected;
        if (match)
            counts_.anyMatched = true;
        else
            ++counts_.mismatched;
        if (options_.status)
            return;
        if (!match)
            WriteLine(shown + ": " + md5sum_text::Failed());
        else if (!options_.quiet)
            WriteLine(shown + ": " + md5sum_text::Ok());
    }

    bool summarize()
    {
        if (!counts_.anyProper) {
            SayError(md5sum_text::NoProperLines(shownList_));
            return false;
        }
        if (!options_.status) {
            if (counts_.improper != 0)
                SayError(md5sum_text::ImproperCount(counts_.improper));
            if (counts_.unread != 0)
                SayError(md5sum_text::UnreadCount(counts_.unread));
            if (counts_.mismatched != 0)
                SayError(md5sum_text::MismatchCount(counts_.mismatched));
            if (options_.ignoreMissing && !counts_.anyMatched)
                SayError(md5sum_text::NoneVerified(shownList_));
        }
        return counts_.anyMatched && counts_.mismatched == 0 && counts_.unread == 0 &&
               (!options_.strict || counts_.improper == 0);
    }

    const Md5sumOptions& options_;
    DigestQueue queue_;
    // Kept from one list to the next, as md5sum keeps it.
    Md5sumLayout layout_ = Md5sumLayout::Unknown;
    std::string shownList_;
    Counts counts_;
};

int CheckLists(const std::vector<std::string>& lists, const Md5sumOptions& options)
{
    ListCheck check(options);
    bool allChecked = true;
    for (const std::string& list : lists) {
        if (OutputBroken())
            break;
        allChecked = check.check(list) && allChecked;
    }
    return allChecked ? 0 : 1;
}

} // namespace

int RunMd5sum(std::vector<std::string> names, const Md5sumOptions& options)
{
    if (names.empty())
        names.emplace_back("-");
    // A check's every line is in words: the lists' names are quoted in the
    // locale from the start.
    if (options.check)
        md5sum_text::SpeakInTheLocale();
    const int status = options.check ? CheckLists(names, options) : DigestFiles(names, options);
    return FinishStreams(status, &md5sum_text::WriteError);
}
