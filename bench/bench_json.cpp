// Times the reading of outside JSON (Core::ParseJson, with its depth limit) on API-style replies of
// small records at 1, 10 and 100 MB (or the sizes given as arguments, in MB), and reports the time
// per MB: it must stay flat as the reply grows. --callback also times the library's parse with a
// depth callback, the way the depth used to be limited (its time grows with the square of the
// records' count; it is left out above 10 MB unless --all is given).
//   bench_json [--callback] [--all] [sizes in MB...]

#include "core/JsonInput.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// {"data":[{device record},...],"links":{...}} of about megabytes MB.
std::string Reply(double megabytes) {
    const size_t target = size_t(megabytes * 1024 * 1024);
    std::string text = R"({"data":[)";
    for (int i = 0; text.size() < target; ++i) {
        if (i) text += ',';
        const std::string n = std::to_string(i);
        text += R"({"type":"devices","id":"D)" + n + R"(","attributes":{"name":"Device )" + n +
                R"(","addedDate":"2025-01-01T00:00:00.000+0000","deviceClass":"IPHONE","model":"iPhone 15",)"
                R"("udid":"00008030-001A)" + n + R"(","platform":"IOS","status":"ENABLED"},)"
                R"("links":{"self":"https://api.appstoreconnect.apple.com/v1/devices/D)" + n + R"("}})";
    }
    text += R"(],"links":{"self":"https://api.appstoreconnect.apple.com/v1/devices?limit=200"}})";
    return text;
}

// The depth limit as a parse callback.
nlohmann::ordered_json ParseWithCallback(const std::string& text) {
    const auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::ordered_json&) {
        if (depth > Core::kMaxJsonDepth &&
            (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start))
            throw std::runtime_error("too deep");
        return true;
    };
    return nlohmann::ordered_json::parse(text.data(), text.data() + text.size(), limit);
}

// The best of runs reads; the tree each read made is freed outside the time taken.
template <class F>
double BestMs(int runs, F&& read) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        auto tree = read();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bool callback = false, all = false;
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--callback"))
            callback = true;
        else if (!std::strcmp(argv[i], "--all"))
            all = true;
        else
            sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty()) sizes = {1, 10, 100};

    std::printf("%10s %10s %12s %10s", "size (MB)", "records", "read (ms)", "ms per MB");
    if (callback) std::printf(" %16s %10s", "callback (ms)", "ms per MB");
    std::printf("\n");
    for (double size : sizes) {
        const std::string text = Reply(size);
        const double megabytes = double(text.size()) / (1024 * 1024);
        size_t records = 0;
        const double ms = BestMs(3, [&] {
            auto tree = Core::ParseJson(text.data(), text.data() + text.size());
            records = tree.at("data").size();
            return tree;
        });
        std::printf("%10.1f %10zu %12.1f %10.2f", megabytes, records, ms, ms / megabytes);
        if (callback) {
            if (megabytes <= 11 || all) {
                const double old = BestMs(1, [&] { return ParseWithCallback(text); });
                std::printf(" %16.1f %10.2f", old, old / megabytes);
            } else {
                std::printf(" %16s %10s", "-", "-");
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
