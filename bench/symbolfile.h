// A large symbol file for the benchmarks: Symb2.HEX lines just under the largest file the
// console reads (8 MiB), every third with a longer name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

inline void writeLargeSymbolFile(const std::string &path) {
    std::ofstream hex(path, std::ios::binary);
    char line[64];
    size_t written = 0;
    for (unsigned i = 0; written < 8u * 1024 * 1024 - 64; ++i) {
        const int n = std::snprintf(line, sizeof line, "#60%04X..VARIABLE_%07u%s\r\n", i & 0xFFFF, i,
                                    i % 3 ? "cs" : "_WITH_A_LONGER_NAMEcs");
        hex.write(line, n);
        written += static_cast<size_t>(n);
    }
}
