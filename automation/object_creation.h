// Creating the component's objects: a new LHAArchive or LHAFile, queried for the
// interface the caller asks for. The object is destroyed again when the query fails.
#pragma once

#include "platform/types.h"

namespace corvane {

HRESULT CreateLHAArchive(REFIID iid, void** object);
HRESULT CreateLHAFile(REFIID iid, void** object);

}  // namespace corvane
