// bare_qt WORD: a program linked to Qt Core and nothing else, which makes a
// QString of its argument and writes it back on one line. What it takes to
// start is the least any program built on Qt Core can take on this machine,
// the floor under `ombrel --md5`'s start-up.
#include <QByteArray>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    const QString word = QString::fromLocal8Bit(argc > 1 ? argv[1] : "");
    const QByteArray line = word.toUtf8() + '\n';
    return std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout) ==
                       static_cast<std::size_t>(line.size()) &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}
