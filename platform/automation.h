// Everything the platform offers, in one include: result codes and identifiers, strings,
// code pages, safe arrays, variants, interfaces, streams, error objects, the class registry and
// dates.
#pragma once

#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/error_info.h"
#include "platform/ole_date.h"
#include "platform/registry.h"
#include "platform/safearray.h"
#include "platform/stream.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"
