#pragma once
// Handlers consume records (filter, serialise, format and write them); formats render one record
// as the bytes of one line; writers take those bytes.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "log/lvl.h"
#include "log/record.h"

namespace ostrim::log {

class Handler {
 public:
  virtual ~Handler() = default;
  // Consumes one record. Handlers may be called from many threads at once.
  virtual ostrim::Error Log(Record& r) const = 0;
  // False only when this handler would drop every record of level l without any other effect;
  // loggers then skip building the record at all. True is always a safe answer.
  virtual bool enabled(Lvl l) const {
    (void)l;
    return true;
  }
};
using HandlerPtr = std::shared_ptr<Handler>;

class Format {
 public:
  virtual ~Format() = default;
  // Appends the rendering of r to out.
  virtual void append(const Record& r, std::string& out) const = 0;
  std::string format(const Record& r) const {
    std::string out;
    append(r, out);
    return out;
  }
};
using FormatPtr = std::shared_ptr<const Format>;

// A byte sink; each Write is one whole record.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual ostrim::Error Write(std::string_view bytes) = 0;
};
using WriterPtr = std::shared_ptr<Writer>;

// A plain function as a handler or a format.
HandlerPtr FuncHandler(std::function<ostrim::Error(Record&)> fn);
FormatPtr FormatFunc(std::function<std::string(const Record&)> fn);

// Writes to a file descriptor that the caller keeps open (standard output, standard error).
WriterPtr FdWriter(int fd);

}  // namespace ostrim::log
