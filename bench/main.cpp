// The benchmark program's entry: a QApplication exists (offscreen unless told
// otherwise) so that benchmarks of the real window can run beside the others.
// The runs and the programs it starts keep their state in a folder of the
// benchmarks' own: in the user's, what another program's run left there for
// a moment would send `ombrel --md5` to the whole program, which finishes it
// first, and the figure would time that instead.
#include <benchmark/benchmark.h>

#ifdef OMBREL_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef OMBREL_BENCH_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QTemporaryDir state;
    if (state.isValid())
        setenv("XDG_STATE_HOME", QFile::encodeName(state.path()).constData(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
