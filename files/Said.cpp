#include "Said.h"

#include <QTranslator>

#include <atomic>

namespace {

// Set before any run starts; runs on other threads only read it.
std::atomic<Catalogue> catalogueInUse{nullptr};

} // namespace

QString Said(const char* context, const char* russian)
{
    if (const Catalogue catalogue = catalogueInUse.load(std::memory_order_acquire)) {
        if (const QTranslator* forms = catalogue()) {
            const QString translated = forms->translate(context, russian);
            if (!translated.isEmpty())
                return translated;
        }
    }
    return QString::fromUtf8(russian);
}

void SayFrom(Catalogue catalogue)
{
    catalogueInUse.store(catalogue, std::memory_order_release);
}
