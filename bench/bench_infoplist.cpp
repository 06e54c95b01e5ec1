// Times reading an app's Info.plist as a signing run reads it, for Info.plists of 1,000, 20,000 and
// 40,000 keys, in XML and in binary form: the property list parsed from the file's bytes (the
// run's check of the bundle) and the bundle opened with one value read (each later step).
// Target: a 40,000-key Info.plist read in at most 100 ms. Each figure is the best of the runs, in
// elapsed time and in the processor time of the reading thread (which a busy machine swells less).
//   bench_infoplist [runs [keys...]]   (best of runs, default 3; key counts, default 1000 20000 40000)

#include "platform/Declares.h"
#include "platform/NSBundle.h"
#include "platform/NSError.h"
#include "platform/NSURL.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <vector>

namespace {

QByteArray InfoPlist(int keys, bool binary) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.app"));
    plist_dict_set_item(root, "CFBundleExecutable", plist_new_string("Bob's App"));
    for (int i = 0; i < keys; ++i) {
        const QByteArray key = "NSExampleUsageDescription" + QByteArray::number(i);
        plist_dict_set_item(root, key.constData(), plist_new_string("Used to show the developer's example data."));
    }
    char* out = nullptr;
    uint32_t size = 0;
    if (binary) plist_to_bin(root, &out, &size);
    else plist_to_xml(root, &out, &size);
    QByteArray bytes(out, qsizetype(size));
    std::free(out);
    plist_free(root);
    return bytes;
}

double ThreadCpuMs() {
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Best {
    double elapsedMs = 1e300;
    double cpuMs = 1e300;
};

template <class F>
Best BestOf(int runs, F&& work) {
    Best best;
    for (int i = 0; i < runs; ++i) {
        const double cpu = ThreadCpuMs();
        QElapsedTimer timer;
        timer.start();
        work();
        best.elapsedMs = std::min(best.elapsedMs, double(timer.nsecsElapsed()) / 1e6);
        best.cpuMs = std::min(best.cpuMs, ThreadCpuMs() - cpu);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::max(0, std::atoi(argv[i])));
    if (counts.empty()) counts = {1000, 20000, 40000};
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Bob's App.app"));
    QDir().mkpath(bundle);
    const QString info = bundle + QStringLiteral("/Info.plist");

    std::printf("%8s %8s %8s %10s %10s %11s %11s\n", "keys", "form", "MB", "parse ms", "(cpu ms)", "bundle ms", "(cpu ms)");
    for (const int keys : counts) {
        for (const bool binary : {false, true}) {
            const QByteArray bytes = InfoPlist(keys, binary);
            QFile file(info);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return 1;
            file.close();
            const QString url = Apple::NSURL::FileURLPath(QFileInfo(info));
            const Best parse = BestOf(runs, [&] {
                const objc::AutoreleasePool pool;
                Apple::NSError error;
                const objc::id plist = Declares::PropertyListWithData(Declares::DataWithContentsOfURL(url), 0, nullptr, &error);
                if (!plist) std::abort();
            });
            const Best opened = BestOf(runs, [&] {
                const objc::AutoreleasePool pool;
                if (Apple::NSBundle::BundleWithURL(Apple::NSURL::URLWithPath(bundle)).BundleIdentifier() != QLatin1String("com.example.app"))
                    std::abort();
            });
            std::printf("%8d %8s %8.2f %10.1f %10.1f %11.1f %11.1f\n", keys, binary ? "binary" : "XML",
                        double(bytes.size()) / (1024 * 1024), parse.elapsedMs, parse.cpuMs, opened.elapsedMs, opened.cpuMs);
            std::fflush(stdout);
        }
    }
    return 0;
}
