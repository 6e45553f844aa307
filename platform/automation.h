// Everything the objects stand on, in one include: the platform's result codes and
// identifiers, strings, code pages, safe arrays, variants, interfaces, error objects,
// the class registry and dates, with the object templates (component/com_object.h) and
// the heap (os/heap.h).
#pragma once

#include "component/com_object.h"
#include "os/heap.h"
#include "platform/bstr.h"
#include "platform/code_page.h"
#include "platform/error_info.h"
#include "platform/ole_date.h"
#include "platform/registry.h"
#include "platform/safearray.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"
