// Runs one RC4 or MD5 run on a file, with nothing but the run between the
// fault library's arming and disarming, and prints what the window was told.
//
//   faults_driver rc4 PATH KEY BACKUP(0|1)
//   faults_driver md5 PATH
//
// Output, after the run, one item a line (line breaks in texts as "\n"):
//   message <text>     each message box, in order
//   fileText <text>    FileEdit's text at the end (the RC4 run empties it once done)
//   keyText <text>     KeyEdit's text at the end (the MD5 run puts the digest there)
//   armed 0|1          whether the fault library was there to arm
//   descriptors N      how many more descriptors are open than before the run
//                      (the mount table the program keeps open not counted)
//   waits N            how often the run pumped while it waited for its staging
#include "Md5Run.h"
#include "NullWindow.h"
#include "Rc4Run.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// The window does nothing, but for the messages: kept until the run is over,
// since printing now would be one more write among the run's own.
class DriverWindow : public NullWindow {
public:
    QStringList messages;
    long waits = 0;

    void showMessage(const QString& text) override { messages << text; }
    void processMessagesWhileWaiting() override { ++waits; }
};

using Switch = void (*)();

Switch Find(const char* name)
{
    return reinterpret_cast<Switch>(::dlsym(RTLD_DEFAULT, name));
}

// The mount table stays open on purpose, once read, to be told of changes
// to it (ShareRules.cpp): not a leak.
int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        char target[256] = {};
        const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target - 1);
        if (length <= 0 || !QByteArray(target, length).endsWith("/mountinfo"))
            ++count;
    }
    ::closedir(dir);
    return count;
}

void Print(const char* item, const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("%s %s\n", item, flat.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    const bool rc4 = argc == 5 && std::strcmp(argv[1], "rc4") == 0;
    const bool md5 = argc == 3 && std::strcmp(argv[1], "md5") == 0;
    if (!rc4 && !md5) {
        std::fprintf(stderr, "usage: %s rc4 PATH KEY BACKUP | md5 PATH\n", argv[0]);
        return 2;
    }
    DriverWindow window;
    window.file = QString::fromLocal8Bit(argv[2]);
    if (rc4) {
        window.key = QString::fromLocal8Bit(argv[3]);
        window.backup = std::strcmp(argv[4], "1") == 0;
    }

    const Switch arm = Find("ombrel_faults_arm");
    const Switch disarm = Find("ombrel_faults_disarm");
    const int descriptorsBefore = OpenDescriptors();
    if (arm)
        arm();
    if (rc4)
        RC4FileRun(window);
    else
        MD5FileRun(window);
    if (disarm)
        disarm();
    const int descriptorsAfter = OpenDescriptors();

    for (const QString& message : window.messages)
        Print("message", message);
    Print("fileText", window.file);
    Print("keyText", window.key);
    std::printf("armed %d\n", arm && disarm ? 1 : 0);
    std::printf("descriptors %d\n", descriptorsAfter - descriptorsBefore);
    std::printf("waits %ld\n", window.waits);
    return 0;
}
