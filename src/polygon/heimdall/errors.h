#pragma once
// The errors the checkpoint service's client reports for values the service does not have.

#include "base/error.h"

namespace ostrim::polygon::heimdall {

const Error& ErrCheckpointNotFound();   // "checkpoint not found"
const Error& ErrEventRecordNotFound();  // "event record not found"
const Error& ErrMilestoneNotFound();    // "milestone not found"

}  // namespace ostrim::polygon::heimdall
