// procx SOURCE.src [OUTPUT]: translates a proc source without the console, writing by
// default the file the console's send action would send, beside the source.

#include "automation/procx.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr const char *kUsage =
    "Usage: procx SOURCE.src [OUTPUT]\n"
    "Translates a proc source into the PROC_ file that is sent to a terminal.\n"
    "OUTPUT defaults to the terminal name of SOURCE (its name up to the first \".\",\n"
    "with a leading PROC_ in capitals), in the folder of SOURCE.\n";

// Returns 1 so that main can end with it directly; the message goes to stderr, which leaves stdout
// for the path of the output alone.
int failWith(const std::string &message) {
    std::fprintf(stderr, "procx: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    std::filesystem::path source = argv[1];
    std::filesystem::path output;
    if (argc == 3) {
        output = argv[2];
    } else {
        std::string name = automation::terminalNameFor(source.filename().string());
        if (name.empty())
            return failWith("No terminal name can be made from " + source.string() + "; give OUTPUT");
        output = source.parent_path() / name;
    }

    automation::Procx procx;
    if (procx.TRANSprocSrc(source, output) != 1)
        return failWith(procx.Error());
    if (procx.OutputLinksLeft())
        std::fprintf(stderr, "procx: %s had other links: it was replaced as a new file, and those links keep the "
                             "old text\n", output.string().c_str());
    std::printf("%s\n", output.string().c_str());
    return 0;
}
