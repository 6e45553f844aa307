// The method identifiers of the LHA format in method-number order, with the log2 of
// each compressed method's dictionary size, and the case-blind look-up that turns a
// header's identifier into its method number. -pm1- copies reach 10816 bytes back (a
// 16 KiB window holds them), -pm2- 8 KiB. "-lk7-" is the name LHARK's method goes by:
// LHARK itself writes "-lh7-", told apart by the header (member_method.h); a literal
// "-lk7-" is read as the same method.
#include "format/codec_driver.h"

namespace corvane {

const LHAMethodInfo methodTable[kMethodCount] = {
    {"-lh0-", 0},  {"-lh1-", 12}, {"-lh2-", 13}, {"-lh3-", 13}, {"-lh4-", 12}, {"-lh5-", 13},
    {"-lh6-", 15}, {"-lzs-", 11}, {"-lz5-", 12}, {"-lz4-", 0},  {"-lhd-", 0},  {"-lh7-", 16},
    {"-pm0-", 0},  {"-pm1-", 14}, {"-pm2-", 13}, {"-lhx-", 19}, {"-lk7-", 16},
};

namespace {

// ASCII letters only: identifiers are plain ASCII, and no code page may change them.
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameIdIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) return false;
        if (*a == '\0') return true;
    }
}

}  // namespace

int32_t LookUpMethod(const char* methodId) {
    if (methodId == nullptr) return kMethodLh0;
    for (int32_t method = 0; method < kMethodCount; ++method) {
        if (SameIdIgnoringCase(methodId, methodTable[method].id)) return method;
    }
    return kMethodLh0;  // an identifier this component does not know is taken as stored
}

}  // namespace corvane
