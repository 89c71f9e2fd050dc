// The benchmark program's entry: a QApplication exists (offscreen unless told
// otherwise) so that benchmarks of the real window can run beside the others.
#include <benchmark/benchmark.h>

#ifdef OMBREL_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
