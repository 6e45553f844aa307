/*
 * Settles a member's decoder number by table look-up, then one header-based override.
 */
#include "format/member_method.h"

#include "format/codec_driver.h"

namespace corvane {

int32_t MemberMethod(const LHAHeader& header) {
    const int32_t method = LookUpMethod(header.methodId);
    // The look-up ignores case, so "-LH7-" qualifies too.
    if (method == kMethodLh7 && header.level == 1 && header.osId == kLharkOsId) return kMethodLk7;
    return method;
}

}  // namespace corvane
