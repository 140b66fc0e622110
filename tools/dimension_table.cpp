// SPDX-License-Identifier: MIT
// Prints docs/further-checks.md (its path the one argument) with the walk's table of dimensions
// written from WALK_DIMENSIONS: the rows after the line "| dimension | classes |" and its rule,
// up to the first line that is not a row. A test keeps the committed file equal to its output.
#include "contract/dimensions.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *TABLE_HEAD = "| dimension | classes |\n";

bool is_row(const char *line)
{
    return line[0] == '|';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        static_cast<void>(std::fprintf(stderr, "usage: dimension_table docs/further-checks.md\n"));
        return 2;
    }
    std::FILE *document = std::fopen(argv[1], "r");
    if (document == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    static char line[4096];
    bool in_table = false;
    bool table_written = false;
    while (std::fgets(line, sizeof line, document) != nullptr) {
        if (in_table && is_row(line)) {
            continue;
        }
        in_table = false;
        std::printf("%s", line);
        if (!table_written && std::strcmp(line, TABLE_HEAD) == 0) {
            std::printf("|---|---|\n");
            for (const dimension_entry &d : WALK_DIMENSIONS) {
                std::printf("| %s | %s |\n", d.name, d.values);
            }
            in_table = true;
            table_written = true;
        }
    }
    static_cast<void>(std::fclose(document));
    return table_written ? 0 : 1;
}
