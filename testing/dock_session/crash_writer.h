// The device's own crash handling, as a session plays it: a program of the
// device crashed and left a dump, listed in the dump directory's lock file
// under the directory's lock, as every crash writer does.

#ifndef TESTING_DOCK_SESSION_CRASH_WRITER_H_
#define TESTING_DOCK_SESSION_CRASH_WRITER_H_

#include <cstddef>
#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

// Writes |dump_dir|/|name|.dmp of |size| bytes (a pattern that depends on
// |name|), lists it with this build's version (so the uploader sends it)
// and keeps a copy at |copy|, where the tablet's side compares what it
// receives. False with |error| on the first failure.
bool WriteCrashDump(const base::FilePath& dump_dir, const std::string& name,
                    size_t size, const base::FilePath& copy,
                    std::string* error);

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_CRASH_WRITER_H_
