// libFuzzer entry: every input must keep the guarantees of check_setlist.
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string fault = dj::fuzz::check_setlist(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "broken guarantee: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
