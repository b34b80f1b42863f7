/*
 * Builds handler chains: each class wraps an inner handler, or a list of them, and hands the same
 * record along by reference until a stream handler renders and writes it. Because the record is
 * shared and mutable, lazy values computed at one stage stay computed for the stages after it. The
 * enabled answers travel the same chain, so a logger can learn that a level would be dropped
 * before it builds a record.
 */
#include "log/handlers.h"

#include <mutex>

namespace ostrim::log {
namespace {

// Computes every lazy value of the record in place (value positions only).
void evaluateLazies(Record& r) {
  bool failed = false;
  for (std::size_t i = 1; i < r.ctx.size(); i += 2) {
    if (r.ctx[i].kind() != Value::Kind::Lazy) continue;
    Result<Value> v = r.ctx[i].lazy().evaluate();
    if (v) {
      r.ctx[i] = std::move(*v);
    } else {
      r.ctx[i] = Value(v.error());
      failed = true;
    }
  }
  // Appended only after the scan, and once however many values failed. A failed entry now holds an
  // error instead of a lazy value, so a later pass over the same record neither evaluates it again
  // nor adds a second marker for it.
  if (failed) {
    r.ctx.emplace_back(kErrorKey);
    r.ctx.emplace_back("bad lazy");
  }
}

class StreamHandlerImpl final : public Handler {
 public:
  StreamHandlerImpl(WriterPtr w, FormatPtr f) : w_(std::move(w)), f_(std::move(f)) {}

  ostrim::Error Log(Record& r) const override {
    // Runs before the lock is taken: the evaluation calls user functions, and one that logs
    // through this same handler would otherwise block on the non-recursive mutex.
    evaluateLazies(r);
    std::lock_guard lock(mu_);
    // The line buffer is reused under the lock, so a steady stream of records allocates nothing
    // here; an unusually long record does not keep its memory.
    buf_.clear();
    f_->append(r, buf_);
    // The error is kept in a local so that the buffer can be trimmed after the write, which still
    // views its bytes.
    ostrim::Error err = w_->Write(buf_);
    if (buf_.capacity() > kKeepCapacity) std::string().swap(buf_);
    return err;
  }

 private:
  static constexpr std::size_t kKeepCapacity = 64 * 1024;
  WriterPtr w_;
  FormatPtr f_;
  mutable std::mutex mu_;
  mutable std::string buf_;
};

class SyncHandlerImpl final : public Handler {
 public:
  explicit SyncHandlerImpl(HandlerPtr h) : h_(std::move(h)) {}
  ostrim::Error Log(Record& r) const override {
    std::lock_guard lock(mu_);
    return h_->Log(r);
  }
  bool enabled(Lvl l) const override { return h_->enabled(l); }

 private:
  HandlerPtr h_;
  mutable std::mutex mu_;
};

class LazyHandlerImpl final : public Handler {
 public:
  explicit LazyHandlerImpl(HandlerPtr h) : h_(std::move(h)) {}
  // Always enabled: the evaluation calls user functions even when the inner handler then drops
  // the record, and skipping the record would skip those calls.
  ostrim::Error Log(Record& r) const override {
    evaluateLazies(r);
    return h_->Log(r);
  }

 private:
  HandlerPtr h_;
};

class FilterHandlerImpl final : public Handler {
 public:
  FilterHandlerImpl(std::function<bool(const Record&)> pred, HandlerPtr h)
      : pred_(std::move(pred)), h_(std::move(h)) {}
  // The predicate sees lazy values unevaluated unless an earlier handler computed them. It needs a
  // whole record, so enabled can ask only the inner handler, and a level reported as enabled may
  // still be dropped here.
  ostrim::Error Log(Record& r) const override {
    if (!pred_(r)) return {};
    return h_->Log(r);
  }
  bool enabled(Lvl l) const override { return h_->enabled(l); }

 private:
  std::function<bool(const Record&)> pred_;
  HandlerPtr h_;
};

class LvlFilterHandlerImpl final : public Handler {
 public:
  LvlFilterHandlerImpl(Lvl maxLvl, HandlerPtr h) : max_(maxLvl), h_(std::move(h)) {}
  ostrim::Error Log(Record& r) const override {
    // Smaller numbers are more severe: with a maximum of 2 (warn), an error (1) passes and an info
    // record (3) is dropped without an error.
    if (r.lvl > max_) return {};
    return h_->Log(r);
  }
  bool enabled(Lvl l) const override { return l <= max_ && h_->enabled(l); }

 private:
  Lvl max_;
  HandlerPtr h_;
};

class MultiHandlerImpl final : public Handler {
 public:
  explicit MultiHandlerImpl(std::vector<HandlerPtr> hs) : hs_(std::move(hs)) {}
  ostrim::Error Log(Record& r) const override {
    // The handlers run one after another on one record, so changes made by an earlier one are
    // visible to the later ones.
    for (const HandlerPtr& h : hs_) (void)h->Log(r);
    return {};
  }
  // One interested handler is enough to need the record; an empty list needs none and answers
  // false.
  bool enabled(Lvl l) const override {
    for (const HandlerPtr& h : hs_) {
      if (h->enabled(l)) return true;
    }
    return false;
  }

 private:
  std::vector<HandlerPtr> hs_;
};

}  // namespace

HandlerPtr StreamHandler(WriterPtr w, FormatPtr f) {
  return std::make_shared<StreamHandlerImpl>(std::move(w), std::move(f));
}

HandlerPtr SyncHandler(HandlerPtr h) { return std::make_shared<SyncHandlerImpl>(std::move(h)); }

HandlerPtr LazyHandler(HandlerPtr h) { return std::make_shared<LazyHandlerImpl>(std::move(h)); }

HandlerPtr FilterHandler(std::function<bool(const Record&)> pred, HandlerPtr h) {
  return std::make_shared<FilterHandlerImpl>(std::move(pred), std::move(h));
}

HandlerPtr LvlFilterHandler(Lvl maxLvl, HandlerPtr h) {
  return std::make_shared<LvlFilterHandlerImpl>(maxLvl, std::move(h));
}

HandlerPtr MultiHandler(std::vector<HandlerPtr> hs) {
  return std::make_shared<MultiHandlerImpl>(std::move(hs));
}

}  // namespace ostrim::log
