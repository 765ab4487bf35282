// validate-content [ASSET_ROOT]: loads every content file under the root (default assets/) with
// the game's types and prints every problem, one a line. Exit status 0 when clean, 1 when there
// is any problem, 2 on a bad command line.
#include <cstdio>
#include <new>
#include <string>

#include "engine/content/validator.h"
#include "tools/register_all_types.h"

namespace {
const char* kUsage =
    "usage: validate-content [ASSET_ROOT]\n"
    "Checks every scene, template, resource and data asset under ASSET_ROOT (default: assets).\n"
    "Prints each problem as: file: object \"path\", field \"name\": message\n"
    "Exit status: 0 no problems, 1 problems found, 2 bad usage.\n";
}

int main(int argc, char** argv) {
    std::string root = "assets";
    bool rootGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((arg.size() > 1 && arg[0] == '-') || rootGiven) {
            std::fprintf(stderr, "validate-content: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
        root = arg;
        rootGiven = true;
    }
    anvil::TypeRegistry registry;
    tools::registerAllContentTypes(registry);
    anvil::ValidationReport report;
    try {
        report = anvil::validateContent(root, registry);
    } catch (const std::bad_alloc&) {
        std::printf("validate-content: %s: the content needs more memory than this machine gives\n",
                    root.c_str());
        return 1;
    }
    for (auto& e : report.errors) std::printf("%s\n", e.text().c_str());
    std::printf("validate-content: %zu file%s checked under %s, %zu problem%s\n", report.files,
                report.files == 1 ? "" : "s", root.c_str(), report.errors.size(),
                report.errors.size() == 1 ? "" : "s");
    return report.ok() ? 0 : 1;
}
