// Stand-in for macOS's `defaults`: answers the one question the application asks,
// `defaults read .GlobalPreferences AppleLanguages`, with the user's preferred languages taken from
// LANGUAGE, else LC_ALL, LC_MESSAGES or LANG, printed as the real tool prints an array:
//   (
//       "en-US",
//       "fr-CA"
//   )
// Everything else is answered as the real tool answers a key it does not have.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool IsGlobalDomain(const std::string& d) {
    return d == ".GlobalPreferences" || d == "-g" || d == "-globalDomain" || d == "NSGlobalDomain";
}

// "en_US.UTF-8" -> "en-US"; "C" and "POSIX" name no language.
std::string TagOfLocale(std::string locale) {
    const auto cut = locale.find_first_of(".@");
    if (cut != std::string::npos) locale.erase(cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::vector<std::string> PreferredLanguages() {
    std::vector<std::string> tags;
    const auto add = [&tags](const std::string& locale) {
        const std::string tag = TagOfLocale(locale);
        if (tag.empty()) return;
        for (const auto& t : tags)
            if (t == tag) return;
        tags.push_back(tag);
    };
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string s(list);
        std::size_t start = 0;
        while (start <= s.size()) {
            const std::size_t end = s.find(':', start);
            add(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!tags.empty()) return tags;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            add(v);
            break;
        }
    }
    return tags;
}

int MissingKey(const std::string& domain, const std::string& key) {
    std::fprintf(stderr, "\nThe domain/default pair of (%s, %s) does not exist\n", domain.c_str(), key.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "read" && IsGlobalDomain(args[1]) && args[2] == "AppleLanguages") {
        const std::vector<std::string> tags = PreferredLanguages();
        if (tags.empty()) return MissingKey("kCFPreferencesAnyApplication", args[2]);
        std::string out = "(\n";
        for (std::size_t i = 0; i < tags.size(); ++i)
            out += "    \"" + tags[i] + "\"" + (i + 1 < tags.size() ? ",\n" : "\n");
        out += ")\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    if (args.size() >= 3 && args[0] == "read") return MissingKey(args[1], args[2]);
    if (args.size() == 2 && args[0] == "read") {
        std::fprintf(stderr, "\nDomain %s does not exist\n", args[1].c_str());
        return 1;
    }
    return MissingKey(args.size() >= 2 ? args[1] : std::string("kCFPreferencesAnyApplication"),
                      args.size() >= 3 ? args[2] : std::string());
}
