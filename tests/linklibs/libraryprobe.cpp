// Loads one link library by the name the console gives it and writes the file the loader
// took (or why none) to the file named last: run by the binding tests with a search path of
// their own, which the loader reads only when a program starts.
#include "linklibs/binding.h"

#include <dlfcn.h>
#include <fstream>

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    std::ofstream out(argv[3]);
    linklibs::SharedLibrary library(argv[1], "MOXTREL_LIBRARYPROBE_NONE");
    Dl_info info{};
    void *symbol = library.symbol(argv[2]);
    if (!symbol || dladdr(symbol, &info) == 0 || !info.dli_fname) {
        out << "unavailable: " << library.unavailableReason();
        return 1;
    }
    out << info.dli_fname;
    return 0;
}
