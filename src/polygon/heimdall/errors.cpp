/*
 * Each error is a function-local static, built on its first call and returned by reference, so
 * callers share one instance per kind.
 */
#include "polygon/heimdall/errors.h"

namespace ostrim::polygon::heimdall {

const Error& ErrCheckpointNotFound() {
  static const Error err = NewError("checkpoint not found");
  return err;
}

const Error& ErrEventRecordNotFound() {
  static const Error err = NewError("event record not found");
  return err;
}

const Error& ErrMilestoneNotFound() {
  static const Error err = NewError("milestone not found");
  return err;
}

}  // namespace ostrim::polygon::heimdall
