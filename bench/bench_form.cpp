// The runs clicked through the real window (offscreen): what the window adds
// to a run, against BM_RC4Run512K's no-op window (target: at most 1.5 times
// its time), and how long the window goes without its event loop during a
// long MD5 run (target: max_gap_ms at most 50).
//
// Files live in one directory on the real disk (OMBREL_BENCH_DIR, else
// /var/tmp), as for the other run benchmarks; restoring the plain file before
// each iteration is not timed, and no backup copy is made.
#ifdef OMBREL_BENCH_GUI

#include "BenchFiles.h"
#include "EventLoopGaps.h"
#include "MainForm.h"
#include "MessageBox.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kRc4FileSize = 524288;
constexpr std::int64_t kMd5FileSize = 256LL * 1024 * 1024;

// The form shown as a person would see it, idle.
std::unique_ptr<TMainForm> ShownForm()
{
    auto form = std::make_unique<TMainForm>();
    form->show();
    QCoreApplication::processEvents();
    return form;
}

void BM_RC4RunForm512K(benchmark::State& state)
{
    BenchDir dir("form-rc4");
    if (!dir.ok()) {
        state.SkipWithError("cannot make a directory for the file");
        return;
    }
    const QString path = dir.file(QStringLiteral("plain.bin"));
    const QByteArray plain = PlainLetters(kRc4FileSize);

    const auto form = ShownForm();
    form->CheckBox1->setChecked(false);
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteWhole(path, plain)) {
            state.SkipWithError("cannot restore the plain file");
            return;
        }
        form->setFileText(path);
        form->setKeyText(QStringLiteral("пароль для замера"));
        QCoreApplication::processEvents();
        const int boxes = MessageBox::shownCount();
        MessageBox::setNextAnswer(); // none is expected; a failure must not block
        state.ResumeTiming();

        form->RC4Button->click();

        if (MessageBox::shownCount() != boxes || !form->FileEdit->text().isEmpty()) {
            state.SkipWithError(
                qPrintable(QStringLiteral("the run did not complete: ") + MessageBox::lastText()));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kRc4FileSize);
}
BENCHMARK(BM_RC4RunForm512K)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MD5RunForm256M(benchmark::State& state)
{
    BenchDir dir("form-md5");
    const QString path = dir.file(QStringLiteral("large.bin"));
    if (!dir.ok() || !WriteRandomFile(path, kMd5FileSize)) {
        state.SkipWithError("cannot make the input file");
        return;
    }

    const auto form = ShownForm();
    form->AlgBox->setCurrentIndex(1);

    MeasureDigestRunGaps(state, *form, path, kMd5FileSize);
}
BENCHMARK(BM_MD5RunForm256M)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

#endif // OMBREL_BENCH_GUI
