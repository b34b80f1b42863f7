/*
 * Supplies the binding's fixed values and its process-wide registry of environments. Apart from
 * the logger value, each is a function-local static: built on first use, thread-safe in its
 * construction, and returned by reference to the one object.
 */
#include "kv/lmdb/binding.h"

namespace ostrim::kv::lmdb {

std::intptr_t loggerDontChange() { return -1; }

const std::string& corruptionHint() {
  static const std::string hint = [] {
    std::string first =
        "Maybe free space is over on disk. Otherwise it's hardware failure. Before creating issue "
        "please use tools like ";
    // C++23 has no operator+ for a string and a string_view, so the URLs are appended.
    first += kMemoryTestToolURL;
    first += " to test RAM and tools like ";
    first += kDiskHealthToolURL;
    first +=
        " to test Disk. To handle hardware risks: use ECC RAM, use RAID of disks, run multiple "
        "application instances (or do backups). If hardware checks passed - check FS settings - "
        "'fsync' and 'flock' must be enabled. ";
    return first + " " + "Otherwise - please create issue in Application repo." + " " +
           "On default DURABLE mode, power outage can't cause this error. On other modes - power "
           "outage may break last transaction and mdbx_chk can recover db in this case, see '-t' "
           "and '-0|1|2' options.";
  }();
  return hint;
}

const Error& ErrAccedeCreate() {
  static const Error err = NewError(
      "can't create database - because opening in `Accede` mode. probably another (main) "
      "process can create it");
  return err;
}

// Returned without taking mu; a caller locks it around its use of byPath.
OpenedEnvs& openedEnvs() {
  static OpenedEnvs envs;
  return envs;
}

}  // namespace ostrim::kv::lmdb
