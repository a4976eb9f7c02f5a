// The libFuzzer entry of one target, named by TIVOLA_FUZZ_TARGET (a function of fuzz/Fuzz.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TIVOLA_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
