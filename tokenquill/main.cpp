// tokenquill: prints an ES256 token for a header, a payload and an App Store Connect API key file.
//
//   tokenquill -key <file.p8> -header <json> -payload <json>
//
// Exit status: 0 with the token on standard output; 1 when signing failed; 2 on a flag error.

#include "jwt.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kBanner = "tokenquill: ES256 token signer";

struct Flag {
    const char* name;
    const char* help;
    std::string value;  // every flag defaults to the empty text
};

enum class ParseOutcome { Done, Help, Error };

class FlagSet {
public:
    explicit FlagSet(std::string program) : mProgram(std::move(program)) {}

    void Define(const char* name, const char* help) { mFlags.push_back({name, help, {}}); }

    const std::string& Value(std::string_view name) const
    {
        static const std::string empty;
        const Flag* flag = Find(name);
        return flag ? flag->value : empty;
    }

    // Reads the arguments after the program's path; on an error the message and the usage are
    // already on standard error.
    ParseOutcome Parse(const std::vector<std::string>& args)
    {
        std::size_t i = 0;
        while (i < args.size()) {
            const std::string& arg = args[i];
            // A word or a lone "-" ends the flags and is kept back with all that follows.
            if (arg.size() < 2 || arg[0] != '-')
                return ParseOutcome::Done;
            std::size_t dashes = 1;
            if (arg[1] == '-') {
                dashes = 2;
                if (arg.size() == 2)  // "--" ends the flags and is dropped
                    return ParseOutcome::Done;
            }
            std::string name = arg.substr(dashes);
            if (name.empty() || name[0] == '-' || name[0] == '=')
                return Fail("bad flag syntax: " + arg);
            ++i;

            bool hasValue = false;
            std::string value;
            if (const std::size_t eq = name.find('=', 1); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                hasValue = true;
            }

            Flag* flag = Find(name);
            if (!flag) {
                if (name == "h" || name == "help") {
                    PrintUsage();
                    return ParseOutcome::Help;
                }
                return Fail("flag provided but not defined: -" + name);
            }
            // The next argument is the value whatever it begins with, even a dash.
            if (!hasValue && i < args.size()) {
                value = args[i++];
                hasValue = true;
            }
            if (!hasValue)
                return Fail("flag needs an argument: -" + name);
            flag->value = std::move(value);
        }
        return ParseOutcome::Done;
    }

private:
    Flag* Find(std::string_view name)
    {
        for (Flag& flag : mFlags)
            if (name == flag.name)
                return &flag;
        return nullptr;
    }
    const Flag* Find(std::string_view name) const { return const_cast<FlagSet*>(this)->Find(name); }

    ParseOutcome Fail(const std::string& message)
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        PrintUsage();
        return ParseOutcome::Error;
    }

    void PrintUsage() const
    {
        std::vector<const Flag*> sorted;
        for (const Flag& flag : mFlags)
            sorted.push_back(&flag);
        std::sort(sorted.begin(), sorted.end(),
                  [](const Flag* a, const Flag* b) { return std::string_view(a->name) < b->name; });
        std::fprintf(stderr, "Usage of %s:\n", mProgram.c_str());
        for (const Flag* flag : sorted)
            std::fprintf(stderr, "  -%s string\n    \t%s\n", flag->name, flag->help);
    }

    std::string mProgram;
    std::vector<Flag> mFlags;
};

}  // namespace

int main(int argc, char** argv)
{
    // A program started with an empty argument list still has a name for its usage text.
    FlagSet flags(argc > 0 && argv[0] ? argv[0] : "tokenquill");
    flags.Define("key", "path to the .p8 key file");
    flags.Define("header", "json header content");
    flags.Define("payload", "json payload content");

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    switch (flags.Parse(args)) {
    case ParseOutcome::Help:
        return 0;
    case ParseOutcome::Error:
        return 2;
    case ParseOutcome::Done:
        break;
    }

    const signature::Result token = jwt::Token(flags.Value("header"), flags.Value("payload"), flags.Value("key"));
    if (!token.Ok()) {
        std::fprintf(stderr, "%s\nError signing the token\n", kBanner);
        return 1;
    }

    // A caller takes the token only with status 0, so a token that could not be written is a failure.
    const std::string line = token.text + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s\nError writing the token\n", kBanner);
        return 1;
    }
    return 0;
}
